#pragma once
#include "services/MailComposer.h"

// The mail composer of the mail run: when it is finally released it posts "proceedMailSending2" (object: the
// composer) on the default notification centre, so that the run goes on only once the composer has gone.
class MFMailComposeViewControllerSub : public svc::MailComposer {
public:
    ~MFMailComposeViewControllerSub() override;
};
