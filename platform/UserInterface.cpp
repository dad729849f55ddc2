#include "platform/UserInterface.h"

namespace nax {

const char* MsgDlgCaption(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
    }
    return "";
}

std::string OverwriteQuestion(const std::string& fileName)
{
    return "Overwrite " + fileName + "?";
}

TModalResult TUserInterface::AskOverwrite(const std::string& fileName)
{
    return MessageDlg(OverwriteQuestion(fileName), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel);
}

} // namespace nax
