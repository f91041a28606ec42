#pragma once
// Localizable messages: message builders become the std package's LocalizableMessage and back,
// messages are rendered for a request, and the messages inside an error value are rendered
// again for another request.

#include <list>
#include <memory>
#include <string>
#include <system_error>

#include <ruxa/core/activation.h>
#include <ruxa/core/l10n.h>
#include <ruxa/format/export.h>
#include <ruxa/packages/std.h>

namespace Ruxa::L10n {

enum class L10nError : int {
    LocaleNotSupported = 1,
    FormatLocaleNotSupported = 2,
    InvalidLocaleHeader = 3,
    NoFormatString = 4,
    UnknownMessageId = 5,
    BundleLoadFailed = 6,
    ErrorValueLocalizationFailed = 7,
};

struct RUXA_STD_API L10nCategory : std::error_category {
    ~L10nCategory() override;
    char const* name() const noexcept override;
    std::string message(int code) const override;
};

RUXA_STD_API L10nCategory const& GetL10nCategory();
RUXA_STD_API std::error_code make_error_code(int code);
inline std::error_code make_error_code(L10nError e) { return make_error_code(static_cast<int>(e)); }

using Com::Zelkor::Ruxa::Std::LocalizableMessage;
using Com::Zelkor::Ruxa::Std::LocalizationParam;
using Com::Zelkor::Ruxa::Std::NestedLocalizableMessage;

// Turns one builder argument into a localization parameter.
class RUXA_STD_API MsgArgumentConverter {
public:
    explicit MsgArgumentConverter(MsgArgument const& argument) : argument_(argument) {}
    MsgArgumentConverter(MsgArgumentConverter const&) = default;
    MsgArgumentConverter(MsgArgumentConverter&& other) noexcept : argument_(other.argument_) {}
    MsgArgumentConverter& operator=(MsgArgumentConverter const&) = default;
    MsgArgumentConverter& operator=(MsgArgumentConverter&& other) noexcept {
        argument_ = other.argument_;
        return *this;
    }
    ~MsgArgumentConverter() = default;

    std::shared_ptr<LocalizationParam const> fmtLocalizationParam(Localizer const& localizer, LocaleSpec const& locale,
                                                                  std::error_code& ec) const;

private:
    MsgArgument argument_;
};

struct RUXA_STD_API LocalizableMessageHelpers {
    // A builder as a message: its default text, its arguments or parameters, and its text for
    // the request's locale when that rendering succeeds. Failures only set `ec`.
    static std::shared_ptr<LocalizableMessage> formatMessage(Localizer const& localizer,
                                                             NamedMessageBuilder const& builder,
                                                             LocaleSpec const& locale, std::error_code& ec);
    static std::shared_ptr<LocalizableMessage> formatMessage(Localizer const& localizer,
                                                             PositionalMessageBuilder const& builder,
                                                             LocaleSpec const& locale, std::error_code& ec);
    static std::shared_ptr<LocalizableMessage> formatMessage(RequestLocalizer const& localizer,
                                                             NamedMessageBuilder const& builder, std::error_code& ec);
    static std::shared_ptr<LocalizableMessage> formatMessage(RequestLocalizer const& localizer,
                                                             PositionalMessageBuilder const& builder,
                                                             std::error_code& ec);

    // Builders as the list value of an error's messages field; with `stop`, the first builder
    // whose rendering fails is the last one taken. Null when no list value came out.
    static std::shared_ptr<Data::ListValue const> ConvertMessages(std::list<NamedMessageBuilder> const& builders,
                                                                  RequestLocalizer const& localizer,
                                                                  std::error_code& ec, bool stop);
    static std::shared_ptr<Data::ListValue const> ConvertMessages(std::list<PositionalMessageBuilder> const& builders,
                                                                  RequestLocalizer const& localizer,
                                                                  std::error_code& ec, bool stop);
    static std::shared_ptr<Data::ListValue const> ConvertMessages(
        std::list<NamedMessageBuilder> const& builders, std::shared_ptr<Core::AsyncActivation> const& activation,
        std::error_code& ec, bool stop);
    static std::shared_ptr<Data::ListValue const> ConvertMessages(
        std::list<PositionalMessageBuilder> const& builders, std::shared_ptr<Core::AsyncActivation> const& activation,
        std::error_code& ec, bool stop);

    // Renders a message again for another request: "localized" is replaced, a missing default
    // text filled; nothing else changes.
    static LocalizableMessage RelocalizeLocalizableMessage(LocalizableMessage const& message,
                                                           RequestLocalizer const& localizer, std::error_code& ec);
    static std::shared_ptr<LocalizableMessage const> RelocalizeLocalizableMessage(
        std::shared_ptr<LocalizableMessage const> const& message, RequestLocalizer const& localizer,
        std::error_code& ec);
    // The error value with every message rendered again; its other fields are shared.
    static std::shared_ptr<Data::ErrorValue const> RelocalizeError(std::shared_ptr<Data::ErrorValue const> const& error,
                                                                   RequestLocalizer const& localizer,
                                                                   std::error_code& ec);

    static std::shared_ptr<LocalizationParam const> fmtLocalizationParam(MsgArgument const& argument,
                                                                         Localizer const& localizer,
                                                                         LocaleSpec const& locale, std::error_code& ec);
    static OptionalPtr<NestedLocalizableMessage const> formatNestedMessage(
        Localizer const& localizer, std::shared_ptr<NamedMessageBuilder const> const& builder,
        LocaleSpec const& locale, std::error_code& ec);
    static OptionalPtr<NestedLocalizableMessage const> formatNestedMessage(
        Localizer const& localizer, std::shared_ptr<PositionalMessageBuilder const> const& builder,
        LocaleSpec const& locale, std::error_code& ec);

    // The builder that stands for a message: positional when it has "args", named otherwise.
    static NamedMessageBuilder NamedMsgBuilderFromLocalizableMessage(LocalizableMessage const& message);
    static PositionalMessageBuilder PositionalMsgBuilderFromLocalizableMessage(LocalizableMessage const& message);
    static std::shared_ptr<NamedMessageBuilder const> NestedBuilderFromLocalizationParam(
        OptionalPtr<NestedLocalizableMessage const> const& nested);
    static void PutLocalizationParams(NamedMessageBuilder& builder, LocalizableMessage const& message);
    static void PutLocalizationParams(NamedMessageBuilder& builder, NestedLocalizableMessage const& message);

    // The default text (fresh default locale settings) and the request's text; the code is the
    // second rendering's.
    static std::error_code FormatDefaultAndLocalized(NamedMessageBuilder const& builder,
                                                     RequestLocalizer const& localizer, std::string& defaultText,
                                                     std::string& localizedText);
    static std::error_code FormatDefaultAndLocalized(PositionalMessageBuilder const& builder,
                                                     RequestLocalizer const& localizer, std::string& defaultText,
                                                     std::string& localizedText);
};

// The deferred step of a LocalizableMessage's conversion: fills the value's missing texts from
// the conversion's request localizer once every field has been converted.
RUXA_STD_API void LocalizeMessageValue(NativeConstPtr const& native, Data::ValuePtr* const& out, Data::Deque& work,
                                       std::list<BaseMessage>& messages);

}  // namespace Ruxa::L10n

template <>
struct std::is_error_code_enum<Ruxa::L10n::L10nError> : std::true_type {};
