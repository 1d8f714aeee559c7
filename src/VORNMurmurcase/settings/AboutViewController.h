#pragma once
#include <memory>
#include <string>

#include "ui/UI.h"

// The About tab: the version and build in the bar, the support e-mail, the user manual for the person's language
// in the browser, and the copyright. Its only command is Cancel, which closes the settings writing nothing. Main
// thread.
class AboutViewController : public ui::ViewController {
public:
    AboutViewController();
    char const* className() const override { return "AboutViewController"; }

    void viewDidLoad() override;
    void Emailsupport(ui::Control* sender = nullptr);
    void websiteAction(ui::Control* sender = nullptr);
    void cancelAction();

    // The first preferred language as a tag ("pt_PT.UTF-8" gives "pt-PT"; "C" and "POSIX" give "en"), from
    // LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that order.
    static std::string preferredLanguage();
    // The manual's file for a language: everything from its last "-" on is cut, then the file comes from a fixed
    // table; a language outside the table gets the English file.
    static std::string manualFileName(std::string const& language);
    // The manual's address for a build: from build 84 on in a folder per version, before it in "/downloads/".
    static std::string manualURL(std::string const& server, std::string const& version, std::string const& build,
                                 std::string const& file);
    // "version 0.1(N)" with the localised "version".
    static std::string versionTitle();

    std::shared_ptr<ui::Button> emailButton, visitButton;
    std::shared_ptr<ui::Label> copyrightLable;
};

// The build's settings the About tab reads.
namespace about {
std::string shortVersion();   // the project's version
std::string buildNumber();    // set when the build is configured
std::string supportAddress();
std::string manualServer();   // scheme and host of the manual's web server
}
