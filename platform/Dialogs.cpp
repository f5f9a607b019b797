/*
 * Passes each message box to one replaceable function, which at first prints to standard error.
 * MessageBoxResponder installs itself there and puts the earlier body back when destroyed, so
 * nested responders must end in reverse order.
 */
#include "platform/Dialogs.h"

#include <cstdio>

namespace platform {

namespace {

MsgResult PrintedBox(const MessageBoxCall& call) {
    std::fprintf(stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
    return MsgResult::Ok;
}

MessageBoxBody& Body() {
    static MessageBoxBody body = PrintedBox;
    return body;
}

}  // namespace

MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                     MsgButtons buttons) {
    // Copy first: a body may replace itself while its box is open.
    MessageBoxBody body = Body();
    return body(MessageBoxCall{text, caption, icon, buttons});
}

MessageBoxBody SetMessageBoxBody(MessageBoxBody body) {
    MessageBoxBody previous = Body();
    Body() = body ? std::move(body) : MessageBoxBody(PrintedBox);
    return previous;
}

MessageBoxResponder::MessageBoxResponder() {
    previous_ = SetMessageBoxBody([this](const MessageBoxCall& call) {
        boxes_.push_back(call);
        // The box is recorded first, so the hook finds it in Boxes(); it may also queue the answer
        // if none is waiting.
        if (hook_) hook_(call);
        if (answers_.empty()) return MsgResult::Ok;
        MsgResult answer = answers_.front();
        answers_.pop_front();
        return answer;
    });
}

MessageBoxResponder::~MessageBoxResponder() {
    SetMessageBoxBody(previous_);
}

}  // namespace platform
