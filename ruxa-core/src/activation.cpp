/*
 * Keeps the state one call carries: an id, a resource id, a request localizer and an optional
 * separate one for errors. A mutex guards everything but the id, and getters return copies, so a
 * result stays usable after another thread sets a new value. InProcessInvoker gives the provider a
 * Dup, so what the provider sets never reaches the client's activation.
 */
#include <atomic>
#include <utility>

#include <ruxa/core/activation.h>

namespace Ruxa::Core {
namespace {

L10n::RequestLocalizer DefaultLocalizer() {
    return {std::make_shared<L10n::Localizer const>(), std::make_shared<L10n::LocaleSpec const>()};
}

std::string NextId() {
    // Shared by the whole process and incremented atomically, so concurrent callers get different
    // ids; the first is "activation-1".
    static std::atomic<uint64_t> counter{0};
    return "activation-" + std::to_string(++counter);
}

}  // namespace

std::shared_ptr<AsyncActivation> AsyncActivation::GetInstance() { return std::make_shared<AsyncActivation>(NextId()); }

AsyncActivation::AsyncActivation(std::string id) : id_(std::move(id)), localizer_(DefaultLocalizer()) {}

// The copy keeps the same id, so an id does not tell a duplicate from its source. Only the source
// is locked, as no other thread can see the new object yet.
AsyncActivation::AsyncActivation(AsyncActivation const& other) : id_(other.id_) {
    std::lock_guard<std::mutex> lock(other.mutex_);
    resourceId_ = other.resourceId_;
    localizer_ = other.localizer_;
    errorLocalizer_ = other.errorLocalizer_;
    hasErrorLocalizer_ = other.hasErrorLocalizer_;
}

AsyncActivation::~AsyncActivation() = default;

std::shared_ptr<AsyncActivation> AsyncActivation::Dup() const { return std::make_shared<AsyncActivation>(*this); }

std::string AsyncActivation::resourceId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resourceId_;
}

void AsyncActivation::resourceId(std::string const& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    resourceId_ = id;
}

// Each setter releases what it replaces after its lock: a localizer's destructor may be the
// program's own, and may use this activation.
void AsyncActivation::localizer(L10n::RequestLocalizer const& localizer) {
    // Declared before the lock because locals are destroyed in reverse order: the mutex is
    // unlocked first, then the old localizer goes.
    L10n::RequestLocalizer replaced = localizer;
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(localizer_, replaced);
}

void AsyncActivation::localizer(std::shared_ptr<L10n::Localizer const> const& localizer) {
    if (!localizer) return;
    std::shared_ptr<L10n::Localizer const> replaced = localizer;
    std::shared_ptr<L10n::Localizer const> replacedForErrors = localizer;
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(localizer_.localizer, replaced);
    // Without a separate error localizer nothing needs changing here, since
    // GetErrorRequestLocalizer falls back to localizer_.
    if (hasErrorLocalizer_) std::swap(errorLocalizer_.localizer, replacedForErrors);
}

void AsyncActivation::errorLocalizer(L10n::RequestLocalizer const& localizer) {
    L10n::RequestLocalizer replaced = localizer;
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(errorLocalizer_, replaced);
    hasErrorLocalizer_ = true;
}

L10n::RequestLocalizer AsyncActivation::requestLocalizer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return localizer_;
}

L10n::RequestLocalizer AsyncActivation::GetErrorRequestLocalizer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hasErrorLocalizer_ ? errorLocalizer_ : localizer_;
}

}  // namespace Ruxa::Core
