#pragma once
// The per-call context of the core runtime.

#include <memory>
#include <mutex>
#include <string>

#include <ruxa/core/export.h>
#include <ruxa/core/l10n.h>

namespace Ruxa::Core {

// One call's context: its identifier (by which it can be cancelled), the resource it is about
// and the localizers with which its results and errors are rendered.
class RUXA_CORE_API AsyncActivation {
public:
    // A fresh activation with a new identifier and the default localizers.
    static std::shared_ptr<AsyncActivation> GetInstance();
    explicit AsyncActivation(std::string id);
    AsyncActivation(AsyncActivation const& other);
    AsyncActivation& operator=(AsyncActivation const&) = delete;
    ~AsyncActivation();

    // A copy with the same identifier and settings; writes to it do not reach this one.
    std::shared_ptr<AsyncActivation> Dup() const;

    std::string const& id() const { return id_; }

    // The resource the call is about; set by the provider side before the implementation runs.
    std::string resourceId() const;
    void resourceId(std::string const& id) const;

    // The localizer for results (and requested locales); the error localizer is the same unless
    // set on its own.
    void localizer(L10n::RequestLocalizer const& localizer);
    // Renders this call's texts with `localizer`, keeping the locale settings of the request.
    void localizer(std::shared_ptr<L10n::Localizer const> const& localizer);
    void errorLocalizer(L10n::RequestLocalizer const& localizer);
    L10n::RequestLocalizer requestLocalizer() const;
    L10n::RequestLocalizer GetErrorRequestLocalizer() const;

private:
    std::string id_;
    mutable std::mutex mutex_;
    mutable std::string resourceId_;
    L10n::RequestLocalizer localizer_;
    L10n::RequestLocalizer errorLocalizer_;
    bool hasErrorLocalizer_ = false;
};

}  // namespace Ruxa::Core
