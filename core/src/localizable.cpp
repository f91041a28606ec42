// Localizable messages: what no schema attribute can say about the std package.

#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

#include <ruxa/data/localizable.h>

namespace Ruxa::L10n {
namespace {

using Params = std::map<std::string, std::shared_ptr<LocalizationParam const>>;

// What is made here from a builder stands for a message that may be a peer's, nested to any
// depth: made as a conversion makes structures, so that a release with no memory left for its
// work list takes it apart in place rather than a stack frame a level.
std::shared_ptr<NestedLocalizableMessage> NestedMessage(std::string const& id) {
    auto message = Data::MakeNative<NestedLocalizableMessage>();
    message->id(id);
    return message;
}
using StdDateTimeFormat = Com::Zelkor::Ruxa::Std::LocalizationParamEnumerations::DateTimeFormat;

// The request localizer's rendering of a builder, "default" meaning fresh default settings.
template <class Builder>
std::string Render(Localizer const& localizer, Builder const& builder, LocaleSpec const& locale, std::error_code& ec) {
    return localizer.formatString(builder, locale, ec);
}

// Which renderings of a message stopped at a limit (NestingTooDeep, TextTooLong).
struct Stops {
    bool defaultText = false;
    bool localized = false;  // the localized text, or an argument's text in the request's locale
};

bool AtALimit(std::error_code const& code) {
    return code == make_error_code(LocaleError::NestingTooDeep) || code == make_error_code(LocaleError::TextTooLong);
}

// Runs one rendering with a code of its own, which then goes to `ec` as if it had been passed
// along (a rendering only ever sets the code, when it fails); returns that code.
template <class Rendering>
std::error_code Noting(std::error_code& ec, Rendering const& render) {
    std::error_code own;
    render(own);
    if (own) ec = own;
    return own;
}

// A message made from a positional builder one of whose arguments could not be rendered holds
// that argument's failed text in its args: a text rendered again from them would have that part
// missing. Such a message carries a mark for this process, an empty set of undeclared fields
// under a reserved name with the argument's code in it: nothing on the wire, kept by a copy. No
// conversion or relocalisation renders a text from the args of a message with the mark.
constexpr std::string_view kUnrendered = "ruxa.l10n.unrendered_argument:";

void MarkUnrendered(LocalizableMessage& message, std::error_code const& code) {
    message.unknownFields = Data::StructValue::GetInstance(std::string(kUnrendered) + std::to_string(code.value()));
}

// The code of the argument whose rendering failed, when the message has the mark; else none.
// An argument's rendering sets only the core's locale codes.
std::error_code Unrendered(LocalizableMessage const& message) {
    if (!message.unknownFields) return {};
    std::string_view const name = message.unknownFields->name();
    if (name.substr(0, kUnrendered.size()) != kUnrendered) return {};
    int value = 0;
    std::from_chars(name.data() + kUnrendered.size(), name.data() + name.size(), value);
    return make_error_code(static_cast<LocaleError>(value));
}

std::shared_ptr<LocalizableMessage> Format(Localizer const& localizer, NamedMessageBuilder const& builder,
                                           LocaleSpec const& locale, std::error_code& ec, Stops& stops);
std::shared_ptr<LocalizableMessage> Format(Localizer const& localizer, PositionalMessageBuilder const& builder,
                                           LocaleSpec const& locale, std::error_code& ec, Stops& stops);

template <class Builder>
std::shared_ptr<Data::ListValue const> Convert(std::list<Builder> const& builders, RequestLocalizer const& localizer,
                                               std::error_code& ec, bool stop) {
    std::list<std::shared_ptr<LocalizableMessage const>> messages;
    std::vector<Stops> stops;
    for (auto const& builder : builders) {
        stops.emplace_back();
        messages.push_back(Format(*localizer.localizer, builder, *localizer.localeSpec, ec, stops.back()));
        if (ec && stop) break;
    }
    Data::ValuePtr value;
    std::list<BaseMessage> ignored;
    Data::NativeToValueAdapter::Adapt(messages, &value, ignored, localizer);
    if (!value || value->type() != Data::DataType::LIST) return nullptr;
    // A text whose rendering stopped stays empty: the conversion renders a message again from its
    // arguments, where a part that stopped is only an empty text, and would give the rest of it.
    auto const list = std::const_pointer_cast<Data::ListValue>(std::static_pointer_cast<Data::ListValue const>(value));
    auto element = list->values().begin();
    for (Stops const& s : stops) {
        if (element == list->values().end()) break;
        if ((s.defaultText || s.localized) && *element && Data::IsCompoundKind((*element)->type())) {
            auto const message = std::const_pointer_cast<Data::CompoundValue>(
                std::static_pointer_cast<Data::CompoundValue const>(*element));
            if (s.defaultText) message->SetField("default_message", Data::StringValue::GetInstance(std::string()));
            if (s.localized) message->SetField("localized", Data::OptionalValue::GetUnsetInstance());
        }
        ++element;
    }
    return list;
}

template <class Builder>
std::error_code DefaultAndLocalized(Builder const& builder, RequestLocalizer const& localizer,
                                    std::string& defaultText, std::string& localizedText) {
    std::error_code ec;
    defaultText = localizer.localizer->formatString(builder, LocaleSpec(), ec);
    if (ec) defaultText.clear();
    ec = std::error_code();
    localizedText = localizer.localizer->formatString(builder, *localizer.localeSpec, ec);
    if (ec) localizedText.clear();
    return ec;
}

L10n::DateTimeFormat CoreFormat(StdDateTimeFormat const& format) {
    auto const index = static_cast<uint32_t>(format.index);
    return static_cast<L10n::DateTimeFormat>(index > 12 ? 12 : index);
}

// Adds a message's parameters to a builder, nested messages included, without recursion: a
// message from a peer may nest to any depth. Builders nested deeper than `maxDepth` get no
// parameters.
void PutParams(NamedMessageBuilder& root, Params const* rootParams, int maxDepth) {
    struct Pending {
        NamedMessageBuilder* builder;
        Params const* params;
        int depth;
    };
    std::vector<Pending> pending{{&root, rootParams, 0}};
    while (!pending.empty()) {
        auto [builder, params, depth] = pending.back();
        pending.pop_back();
        if (!params || depth > maxDepth) continue;
        for (auto const& [name, param] : *params) {
            if (!param) continue;  // a null parameter adds nothing
            auto const& p = *param;
            if (p.s()) {
                builder->put(name, *p.s());
            } else if (p.dt()) {
                if (p.format()) {
                    builder->put(name, *p.dt(), CoreFormat(*p.format()));
                } else {
                    builder->put(name, *p.dt());
                }
            } else if (p.i()) {
                builder->put(name, *p.i());
            } else if (p.d()) {
                if (p.precision()) {
                    builder->put(name, *p.d(), *p.precision());
                } else {
                    builder->put(name, *p.d());
                }
            } else if (p.l()) {
                if (builder->args.count(name)) continue;
                auto nested = MakeBuilder<NamedMessageBuilder>(p.l()->id());
                builder->args.emplace(name, MsgArgument(std::shared_ptr<NamedMessageBuilder const>(nested)));
                if (p.l()->params()) pending.push_back({nested.get(), &*p.l()->params(), depth + 1});
            }
        }
    }
}

// Renders the texts of the builder that stands for `message`. The rendering goes no deeper than
// its nesting cap, so the builder is made no deeper either: one level past the cap is enough for
// the rendering to see a message nested too deep.
std::error_code RenderMessage(LocalizableMessage const& message, RequestLocalizer const& localizer,
                              std::string& defaultText, std::string& localizedText) {
    if (!message.args().empty())
        return DefaultAndLocalized(LocalizableMessageHelpers::PositionalMsgBuilderFromLocalizableMessage(message),
                                   localizer, defaultText, localizedText);
    NamedMessageBuilder builder(message.id());
    PutParams(builder, message.params() ? &*message.params() : nullptr, kMaxMessageNesting);
    return DefaultAndLocalized(builder, localizer, defaultText, localizedText);
}

void LocalizableMessageToValue(NativeConstPtr const& native, Data::ValuePtr* const& out, Data::Deque& work,
                               std::list<BaseMessage>& messages) {
    // Queued first, so it runs after every field entry of this message.
    work.push_back({native, &LocalizeMessageValue, out});
    Data::StructureToValue<LocalizableMessage>(native, out, work, messages);
}

}  // namespace

L10nCategory::~L10nCategory() = default;

char const* L10nCategory::name() const noexcept { return "Ruxa Localization Error"; }

std::string L10nCategory::message(int code) const {
    switch (static_cast<L10nError>(code)) {
        case L10nError::LocaleNotSupported: return "Requested locale not supported";
        case L10nError::FormatLocaleNotSupported: return "Requested format locale not supported";
        case L10nError::InvalidLocaleHeader:
            return "Incorrect value of accept-language or ruxa-ctx-format-locale header";
        case L10nError::NoFormatString: return "Default message formatter - no formatString";
        case L10nError::UnknownMessageId: return "Unknown message ID";
        case L10nError::BundleLoadFailed: return "Failed to load localization bundle";
        case L10nError::ErrorValueLocalizationFailed: return "Failed to localize ErrorValue";
    }
    return "localization error";
}

L10nCategory const& GetL10nCategory() {
    static L10nCategory const category;
    return category;
}

std::error_code make_error_code(int code) { return {code, GetL10nCategory()}; }

std::shared_ptr<LocalizationParam const> MsgArgumentConverter::fmtLocalizationParam(Localizer const& localizer,
                                                                                     LocaleSpec const& locale,
                                                                                     std::error_code& ec) const {
    auto param = Data::MakeNative<LocalizationParam>();
    switch (argument_.kind) {
        case MsgArgument::INTEGER: param->i(argument_.integer); break;
        case MsgArgument::DOUBLE: param->d(argument_.number).precision(argument_.precision); break;
        case MsgArgument::STRING: param->s(argument_.text); break;
        case MsgArgument::DATE_TIME:
            // A date-time that is no real date cannot be a value. Every format renders it as its
            // own text, so that text goes in its place and renders the same on the other side.
            if (argument_.dateTime.IsValid()) {
                param->dt(argument_.dateTime)
                    .format(StdDateTimeFormat(argument_.dateTimeFormat >= 12 ? 12 : static_cast<int>(argument_.dateTimeFormat)));
            } else {
                param->s(argument_.dateTime.ToString());
            }
            break;
        case MsgArgument::NAMED:
            if (argument_.named)
                param->l(LocalizableMessageHelpers::formatNestedMessage(localizer, argument_.named, locale, ec));
            break;
        case MsgArgument::POSITIONAL:
            if (argument_.positional)
                param->l(LocalizableMessageHelpers::formatNestedMessage(localizer, argument_.positional, locale, ec));
            break;
        default: break;
    }
    return param;
}

std::shared_ptr<LocalizationParam const> LocalizableMessageHelpers::fmtLocalizationParam(MsgArgument const& argument,
                                                                                         Localizer const& localizer,
                                                                                         LocaleSpec const& locale,
                                                                                         std::error_code& ec) {
    return MsgArgumentConverter(argument).fmtLocalizationParam(localizer, locale, ec);
}

OptionalPtr<NestedLocalizableMessage const> LocalizableMessageHelpers::formatNestedMessage(
    Localizer const& localizer, std::shared_ptr<NamedMessageBuilder const> const& builder, LocaleSpec const& locale,
    std::error_code& ec) {
    // Nested named builders are taken from a work list, not by recursion: a builder made from a
    // peer's message may nest to any depth. Each message is filled in after its parent holds it.
    auto root = NestedMessage(builder->id);
    std::vector<std::pair<NamedMessageBuilder const*, NestedLocalizableMessage*>> pending{{builder.get(), root.get()}};
    while (!pending.empty()) {
        auto const [from, into] = pending.back();
        pending.pop_back();
        if (from->args.empty()) continue;
        Params params;
        for (auto const& [name, argument] : from->args) {
            if (argument.kind == MsgArgument::NAMED && argument.named) {
                auto nested = NestedMessage(argument.named->id);
                auto param = Data::MakeNative<LocalizationParam>();
                param->l(std::shared_ptr<NestedLocalizableMessage const>(nested));
                params.emplace(name, std::move(param));
                pending.emplace_back(argument.named.get(), nested.get());
            } else {
                params.emplace(name, fmtLocalizationParam(argument, localizer, locale, ec));
            }
        }
        into->params(std::move(params));
    }
    return std::shared_ptr<NestedLocalizableMessage const>(root);
}

OptionalPtr<NestedLocalizableMessage const> LocalizableMessageHelpers::formatNestedMessage(
    Localizer const&, std::shared_ptr<PositionalMessageBuilder const> const& builder, LocaleSpec const&,
    std::error_code&) {
    return std::shared_ptr<NestedLocalizableMessage const>(NestedMessage(builder->id));
}

namespace {

std::shared_ptr<LocalizableMessage> Format(Localizer const& localizer, NamedMessageBuilder const& builder,
                                           LocaleSpec const& locale, std::error_code& ec, Stops& stops) {
    std::string defaultText;
    stops.defaultText =
        AtALimit(Noting(ec, [&](std::error_code& code) { defaultText = Render(localizer, builder, LocaleSpec(), code); }));
    Params params;
    for (auto const& [name, argument] : builder.args)
        params.emplace(name, LocalizableMessageHelpers::fmtLocalizationParam(argument, localizer, locale, ec));
    std::string localized;
    stops.localized =
        AtALimit(Noting(ec, [&](std::error_code& code) { localized = Render(localizer, builder, locale, code); }));
    auto message = Data::MakeNative<LocalizableMessage>();
    message->id(builder.id).defaultMessage(defaultText);
    if (!params.empty()) message->params(params);
    if (!localized.empty() && !ec) message->localized(localized);
    return message;
}

std::shared_ptr<LocalizableMessage> Format(Localizer const& localizer, PositionalMessageBuilder const& builder,
                                           LocaleSpec const& locale, std::error_code& ec, Stops& stops) {
    std::string defaultText;
    stops.defaultText =
        AtALimit(Noting(ec, [&](std::error_code& code) { defaultText = Render(localizer, builder, LocaleSpec(), code); }));
    std::list<std::string> args;
    std::error_code failedArgument;
    for (auto const& argument : builder.args) {
        auto const own =
            Noting(ec, [&](std::error_code& code) { args.push_back(argument.format(localizer, locale, code)); });
        if (own) failedArgument = own;
        if (AtALimit(own)) stops.localized = true;
    }
    std::string localized;
    if (AtALimit(Noting(ec, [&](std::error_code& code) { localized = Render(localizer, builder, locale, code); })))
        stops.localized = true;
    auto message = Data::MakeNative<LocalizableMessage>();
    message->id(builder.id).defaultMessage(defaultText).args(args);
    if (failedArgument) MarkUnrendered(*message, failedArgument);
    if (!localized.empty() && !ec) message->localized(localized);
    return message;
}

}  // namespace

std::shared_ptr<LocalizableMessage> LocalizableMessageHelpers::formatMessage(Localizer const& localizer,
                                                                             NamedMessageBuilder const& builder,
                                                                             LocaleSpec const& locale,
                                                                             std::error_code& ec) {
    Stops stops;
    return Format(localizer, builder, locale, ec, stops);
}

std::shared_ptr<LocalizableMessage> LocalizableMessageHelpers::formatMessage(Localizer const& localizer,
                                                                             PositionalMessageBuilder const& builder,
                                                                             LocaleSpec const& locale,
                                                                             std::error_code& ec) {
    Stops stops;
    return Format(localizer, builder, locale, ec, stops);
}

std::shared_ptr<LocalizableMessage> LocalizableMessageHelpers::formatMessage(RequestLocalizer const& localizer,
                                                                             NamedMessageBuilder const& builder,
                                                                             std::error_code& ec) {
    return formatMessage(*localizer.localizer, builder, *localizer.localeSpec, ec);
}

std::shared_ptr<LocalizableMessage> LocalizableMessageHelpers::formatMessage(RequestLocalizer const& localizer,
                                                                             PositionalMessageBuilder const& builder,
                                                                             std::error_code& ec) {
    return formatMessage(*localizer.localizer, builder, *localizer.localeSpec, ec);
}

std::shared_ptr<Data::ListValue const> LocalizableMessageHelpers::ConvertMessages(
    std::list<NamedMessageBuilder> const& builders, RequestLocalizer const& localizer, std::error_code& ec, bool stop) {
    return Convert(builders, localizer, ec, stop);
}

std::shared_ptr<Data::ListValue const> LocalizableMessageHelpers::ConvertMessages(
    std::list<PositionalMessageBuilder> const& builders, RequestLocalizer const& localizer, std::error_code& ec,
    bool stop) {
    return Convert(builders, localizer, ec, stop);
}

std::shared_ptr<Data::ListValue const> LocalizableMessageHelpers::ConvertMessages(
    std::list<NamedMessageBuilder> const& builders, std::shared_ptr<Core::AsyncActivation> const& activation,
    std::error_code& ec, bool stop) {
    return Convert(builders, activation->requestLocalizer(), ec, stop);
}

std::shared_ptr<Data::ListValue const> LocalizableMessageHelpers::ConvertMessages(
    std::list<PositionalMessageBuilder> const& builders, std::shared_ptr<Core::AsyncActivation> const& activation,
    std::error_code& ec, bool stop) {
    return Convert(builders, activation->requestLocalizer(), ec, stop);
}

NamedMessageBuilder LocalizableMessageHelpers::NamedMsgBuilderFromLocalizableMessage(LocalizableMessage const& message) {
    NamedMessageBuilder builder(message.id());
    PutLocalizationParams(builder, message);
    return builder;
}

PositionalMessageBuilder LocalizableMessageHelpers::PositionalMsgBuilderFromLocalizableMessage(
    LocalizableMessage const& message) {
    std::vector<MsgArgument> args;
    args.reserve(message.args().size());
    for (auto const& text : message.args()) args.emplace_back(text);
    return PositionalMessageBuilder(message.id(), std::string(), std::move(args));
}

std::shared_ptr<NamedMessageBuilder const> LocalizableMessageHelpers::NestedBuilderFromLocalizationParam(
    OptionalPtr<NestedLocalizableMessage const> const& nested) {
    auto builder = MakeBuilder<NamedMessageBuilder>(nested->id());
    PutLocalizationParams(*builder, *nested);
    return builder;
}

void LocalizableMessageHelpers::PutLocalizationParams(NamedMessageBuilder& builder, LocalizableMessage const& message) {
    PutParams(builder, message.params() ? &*message.params() : nullptr, std::numeric_limits<int>::max());
}

void LocalizableMessageHelpers::PutLocalizationParams(NamedMessageBuilder& builder,
                                                      NestedLocalizableMessage const& message) {
    PutParams(builder, message.params() ? &*message.params() : nullptr, std::numeric_limits<int>::max());
}

std::error_code LocalizableMessageHelpers::FormatDefaultAndLocalized(NamedMessageBuilder const& builder,
                                                                     RequestLocalizer const& localizer,
                                                                     std::string& defaultText,
                                                                     std::string& localizedText) {
    return DefaultAndLocalized(builder, localizer, defaultText, localizedText);
}

std::error_code LocalizableMessageHelpers::FormatDefaultAndLocalized(PositionalMessageBuilder const& builder,
                                                                     RequestLocalizer const& localizer,
                                                                     std::string& defaultText,
                                                                     std::string& localizedText) {
    return DefaultAndLocalized(builder, localizer, defaultText, localizedText);
}

LocalizableMessage LocalizableMessageHelpers::RelocalizeLocalizableMessage(LocalizableMessage const& message,
                                                                           RequestLocalizer const& localizer,
                                                                           std::error_code& ec) {
    LocalizableMessage copy = message;
    if (auto const failed = Unrendered(message)) {
        ec = failed;  // as a rendering that failed: the message as it was
        return copy;
    }
    std::string defaultText;
    std::string localizedText;
    ec = RenderMessage(copy, localizer, defaultText, localizedText);
    if (!localizedText.empty() && !ec) {
        if (!defaultText.empty() && copy.defaultMessage().empty()) copy.defaultMessage(defaultText);
        copy.localized(localizedText);
    }
    return copy;
}

std::shared_ptr<LocalizableMessage const> LocalizableMessageHelpers::RelocalizeLocalizableMessage(
    std::shared_ptr<LocalizableMessage const> const& message, RequestLocalizer const& localizer, std::error_code& ec) {
    return std::make_shared<LocalizableMessage const>(RelocalizeLocalizableMessage(*message, localizer, ec));
}

std::shared_ptr<Data::ErrorValue const> LocalizableMessageHelpers::RelocalizeError(
    std::shared_ptr<Data::ErrorValue const> const& error, RequestLocalizer const& localizer, std::error_code& ec) {
    if (!error) return nullptr;
    auto const list = error->messages();
    if (!list) return error;

    std::list<LocalizableMessage> messages;
    std::list<BaseMessage> problems;
    Data::ValueToNativeAdapter::Adapt(list, &messages, problems);
    if (!problems.empty()) {
        ec = make_error_code(L10nError::ErrorValueLocalizationFailed);
        return error;
    }

    std::list<LocalizableMessage> relocalized;
    std::error_code lastFailure;
    for (auto const& message : messages) {
        std::error_code own;
        LocalizableMessage result = RelocalizeLocalizableMessage(message, localizer, own);
        if (own) {
            lastFailure = own;
            relocalized.push_back(message);
        } else {
            relocalized.push_back(std::move(result));
        }
    }

    Data::ValuePtr value;
    Data::NativeToValueAdapter::Adapt(relocalized, &value, problems, localizer);
    if (!problems.empty()) {
        ec = make_error_code(L10nError::ErrorValueLocalizationFailed);
        return error;
    }

    auto result = Data::ErrorValue::GetInstance(error->name());
    for (auto const& [name, field] : error->fields())
        result->SetField(name, name == Data::ErrorValue::messageFieldName() ? value : field);
    if (lastFailure) ec = lastFailure;
    return result;
}

void LocalizeMessageValue(NativeConstPtr const& native, Data::ValuePtr* const& out, Data::Deque& work,
                          std::list<BaseMessage>& messages) {
    if (!messages.empty()) return;
    auto const& message = *static_cast<LocalizableMessage const*>(native);
    if ((!message.defaultMessage().empty() && message.localized()) || Unrendered(message)) return;
    std::string defaultText;
    std::string localizedText;
    RenderMessage(message, work.localizer(), defaultText, localizedText);
    if (defaultText.empty() && localizedText.empty()) return;
    // The slot holds the structure value this conversion made for the message.
    auto value = std::const_pointer_cast<Data::StructValue>(std::static_pointer_cast<Data::StructValue const>(*out));
    if (!defaultText.empty() && message.defaultMessage().empty())
        value->SetField("default_message", Data::StringValue::GetInstance(defaultText));
    if (!localizedText.empty())
        value->SetField("localized", Data::OptionalValue::GetInstance(Data::StringValue::GetInstance(localizedText)));
}

}  // namespace Ruxa::L10n

namespace Ruxa::Data {

template <>
N2V::AdaptFn N2V::AdaptMethod<Com::Zelkor::Ruxa::Std::LocalizableMessage>::Get(Com::Zelkor::Ruxa::Std::LocalizableMessage const*) {
    return &L10n::LocalizableMessageToValue;
}

}  // namespace Ruxa::Data
