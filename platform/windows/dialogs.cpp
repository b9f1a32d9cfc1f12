/*
 * Forwards both dialog calls to whatever backend WindowBackend() returns.
 */
#include "platform/windows/dialogs.h"

#include "platform/windows/backend.h"

namespace vellum {

std::string PromptForFileName(const TFileDialogRequest& Request) {
  return WindowBackend()->ChooseFile(Request);
}

int32_t AskQuestion(const std::string& Title, const std::string& Message,
                    const std::vector<std::string>& Buttons) {
  const int32_t answer = WindowBackend()->AskQuestion(Title, Message, Buttons);
  // An index outside Buttons becomes -1, so callers can index Buttons with any other answer.
  return answer >= 0 && answer < static_cast<int32_t>(Buttons.size()) ? answer : -1;
}

}  // namespace vellum
