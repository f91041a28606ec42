#pragma once
// Messages built from a message id and arguments, the id's default text filled in.

#include <list>
#include <string>

#include <ruxa/core/shared.h>
#include <ruxa/format/format.h>

namespace Ruxa {

// Message ids that travel with requests; no operation of this library raises them.
inline std::string const INVALID_CONTENT_TYPE_MSG_ID = "ruxa.invalid.content.type";
inline std::string const INVALID_REQUEST_MSG_ID = "ruxa.invalid.request";
inline std::string const REQUEST_EXCEEDS_MAX_SIZE_MSG_ID = "ruxa.request.exceeds.max.size";

namespace Detail {

// The text an argument has on its own: "{1}" with it alone.
template <class T>
void AddArgument(std::list<std::string>& args, T const& value) {
    FormatArg const arg(value);
    std::error_code ec;
    args.push_back(FormatToString("{1}", &arg, 1, ec));
}

}  // namespace Detail

template <class A, class... Args>
BaseMessage::BaseMessage(std::string const& id_, std::string const& defaultText, A const& first, Args const&... rest)
    : id(id_) {
    FormatArg const list[] = {FormatArg(first), FormatArg(rest)...};
    std::error_code ec;
    text = FormatToString(defaultText, list, 1 + sizeof...(Args), ec);
    Detail::AddArgument(args, first);
    (Detail::AddArgument(args, rest), ...);
}

// Appends the message for `id` to the end of `messages`.
template <class... Args>
void RaiseMessage(std::list<BaseMessage>& messages, std::string const& id, Args const&... args) {
    messages.push_back(Message<CoreTag>(id, args...));
}

// Inserts the message for `id` at the front: for summaries of the messages after it.
template <class... Args>
void RaiseMessageFront(std::list<BaseMessage>& messages, std::string const& id, Args const&... args) {
    messages.push_front(Message<CoreTag>(id, args...));
}

}  // namespace Ruxa
