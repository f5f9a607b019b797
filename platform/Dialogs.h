// The operator's message boxes as the link and the dialogs see them: one plain function.
// Its body is replaceable: the window layer puts in a Qt message box with no owner window,
// and a test puts in a responder that records every box and answers it.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class MsgIcon { None, Error, Information, Question };
enum class MsgButtons { Ok, OkCancel };
enum class MsgResult { Ok, Cancel };

struct MessageBoxCall {
    std::string text;
    std::string caption;
    MsgIcon icon;
    MsgButtons buttons;
};

using MessageBoxBody = std::function<MsgResult(const MessageBoxCall&)>;

// Shows a modal box and returns the operator's answer. Texts are UTF-8.
MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                     MsgButtons buttons = MsgButtons::Ok);

// Replaces the body (an empty function restores the default); returns the previous body.
// Without a window layer the default writes the box to standard error and answers OK.
MessageBoxBody SetMessageBoxBody(MessageBoxBody body);

// For tests: records every box and answers from a queue (OK once the queue is empty).
// Installed for its lifetime; restores the previous body after.
class MessageBoxResponder {
  public:
    MessageBoxResponder();
    ~MessageBoxResponder();
    MessageBoxResponder(const MessageBoxResponder&) = delete;
    MessageBoxResponder& operator=(const MessageBoxResponder&) = delete;

    void QueueAnswer(MsgResult answer) { answers_.push_back(answer); }
    // Called with each box before it is answered, e.g. to look at the windows meanwhile.
    void OnBox(std::function<void(const MessageBoxCall&)> hook) { hook_ = std::move(hook); }
    const std::vector<MessageBoxCall>& Boxes() const { return boxes_; }
    void Clear() { boxes_.clear(); }

  private:
    std::vector<MessageBoxCall> boxes_;
    std::deque<MsgResult> answers_;
    std::function<void(const MessageBoxCall&)> hook_;
    MessageBoxBody previous_;
};

}  // namespace platform
