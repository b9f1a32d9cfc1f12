// The dialogs a program asks the person at the screen through: a file chooser and a question
// with buttons. The backend shows them (the toolkit's native chooser in a real window); the
// headless backend answers as a person who cancels would.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellum {

struct TFileDialogRequest {
  bool Save = false;
  std::string Title;
  // The file proposed (Save) or the folder to start in (open); empty for the current folder.
  std::string InitialFile;
  // Pairs of a description and its patterns ("PNG image", "*.png"), the first one selected.
  std::vector<std::pair<std::string, std::string>> Filters;
};

// The file chosen, or an empty string when the person cancelled.
std::string PromptForFileName(const TFileDialogRequest& Request);

// Asks Message with one button per entry of Buttons; answers the index of the button pressed, or
// -1 when the dialog was closed without one (or there is no one to ask).
int32_t AskQuestion(const std::string& Title, const std::string& Message,
                    const std::vector<std::string>& Buttons);

}  // namespace vellum
