/*
 * Posts from the destructor body, while the base part of the composer still exists.
 */
#include "VORNMurmurcase/export/MFMailComposeViewControllerSub.h"

#include "foundation/NotificationCenter.h"

MFMailComposeViewControllerSub::~MFMailComposeViewControllerSub()
{
    fnd::NotificationCenter::defaultCenter().post("proceedMailSending2", this);
}
