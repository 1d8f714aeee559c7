#pragma once
#include <memory>

#include "services/MailComposer.h"
#include "ui/ViewController.h"

namespace svc {

// The mail composer's screen: the recipients, the subject, and each attachment's name and size, with the buttons
// Cancel ("mailCancelButton"), Save ("mailSaveButton") and Send ("mailSendButton"). The first press hands its
// result to the composer, which tells its delegate; later presses do nothing (the screen is on its way out, and a
// second Send would mail the message again). The one who presented the screen dismisses it. Main thread.
class MailComposeScreen : public ui::ViewController {
public:
    explicit MailComposeScreen(std::shared_ptr<MailComposer> composer);
    MailComposer& composer() { return *m_composer; }
    // Lets the composer go (it goes with the screen otherwise).
    void releaseComposer() { m_composer.reset(); }
    void loadView() override;

private:
    std::shared_ptr<MailComposer> m_composer;
    bool m_answered = false;
};

}
