/*
 * Supplies the captions and the overwrite text of the message boxes. AskOverwrite passes its
 * question through the virtual MessageDlg, so an interface that implements MessageDlg has the
 * question too.
 */
#include "platform/UserInterface.h"

#include "platform/PlatformMessages.h"

namespace nax {

const char* MsgDlgCaption(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return PlatformMessages::WarningCaption;
    case TMsgDlgType::mtError: return PlatformMessages::ErrorCaption;
    case TMsgDlgType::mtInformation: return PlatformMessages::InformationCaption;
    case TMsgDlgType::mtConfirmation: return PlatformMessages::ConfirmCaption;
    }
    // Without this return a value outside the four enumerators would run off the end of the
    // function.
    return "";
}

std::string OverwriteQuestion(const std::string& fileName)
{
    return FormatMessage(PlatformMessages::OverwriteQuestion, fileName);
}

TModalResult TUserInterface::AskOverwrite(const std::string& fileName)
{
    return MessageDlg(OverwriteQuestion(fileName), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel);
}

} // namespace nax
