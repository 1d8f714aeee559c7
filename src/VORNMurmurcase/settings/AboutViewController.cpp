/*
 * Builds the About tab from strings fixed at build time and from the language set in the
 * environment. The version and build number go into the bar title, one button opens a mailto link
 * and the other opens the manual. For the manual, the environment gives a language tag, the tag
 * gives a file name, and the file name joins the version and build number in an address. These
 * steps are static and keep no state, so they work without a controller.
 */
#include "VORNMurmurcase/settings/AboutViewController.h"

#include <cstdlib>
#include <map>

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"

#ifndef MURMURCASE_VERSION
#define MURMURCASE_VERSION ""
#endif
#ifndef MURMURCASE_BUILD_NUMBER
#define MURMURCASE_BUILD_NUMBER ""
#endif
#ifndef MURMURCASE_SUPPORT_ADDRESS
#define MURMURCASE_SUPPORT_ADDRESS ""
#endif
#ifndef MURMURCASE_MANUAL_SERVER
#define MURMURCASE_MANUAL_SERVER ""
#endif

using fnd::localized;

namespace about {
// The build's definitions are read through these four functions alone, so a changed definition
// takes effect once this source is compiled again.
std::string shortVersion() { return MURMURCASE_VERSION; }
std::string buildNumber() { return MURMURCASE_BUILD_NUMBER; }
std::string supportAddress() { return MURMURCASE_SUPPORT_ADDRESS; }
std::string manualServer() { return MURMURCASE_MANUAL_SERVER; }
}

namespace {

// The folder of the versioned manuals on the manual's server.
constexpr char kVersionedManualFolder[] = "/downloads/VORNMurmurcase/";
constexpr char kManualFolder[] = "/downloads/";
// The limit is inclusive: build 84 itself already uses the folder per version.
constexpr long kFirstVersionedBuild = 84;

}

AboutViewController::AboutViewController()
{
    tabBarItem().image = ui::Image::named(skin_number == 1 ? "about_tab1.png" : "about_tab.png");
    tabBarItem().title = localized("About");
    tabBarItem().name = "aboutTab";
}

std::string AboutViewController::preferredLanguage()
{
    std::string value;
    for (char const* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        // A variable that is set but empty is passed over like a missing one, so an empty LANGUAGE
        // still lets LANG decide.
        if (char const* v = std::getenv(name); v && *v) {
            value = v;
            break;
        }
    }
    // LANGUAGE can hold a list, of which the first entry counts: "fr_CA:en" becomes "fr_CA". Where
    // a separator is absent, find gives npos and substr keeps the whole text.
    value = value.substr(0, value.find(':'));
    value = value.substr(0, value.find('.'));
    value = value.substr(0, value.find('@'));
    // Tested after the cuts, so that "C.UTF-8" is recognised as "C" too.
    if (value.empty() || value == "C" || value == "POSIX")
        return "en";
    for (char& c : value)
        if (c == '_')
            c = '-';
    return value;
}

std::string AboutViewController::manualFileName(std::string const& language)
{
    static std::map<std::string, std::string> const files {
        { "en", "VORN_Murmurcase_for_iOS.pdf" },       { "de", "VORN_Murmurcase_for_iOS_de.pdf" },
        { "fr", "VORN_Murmurcase_for_iOS_fr.pdf" },    { "ja", "VORN_Murmurcase_for_iOS_ja.pdf" },
        { "it", "VORN_Murmurcase_for_iOS_it.pdf" },    { "ko", "VORN_Murmurcase_for_iOS_ko.pdf" },
        { "es", "VORN_Murmurcase_for_iOS_es.pdf" },    { "zh-Hans", "VORN_Murmurcase_for_iOS_chs.pdf" },
        { "zh-Hant", "VORN_Murmurcase_for_iOS_cht.pdf" }, { "pt", "VORN_Murmurcase_for_iOS_pt.pdf" },
        { "pt-PT", "VORN_Murmurcase_for_iOS_pt_pt.pdf" }, { "ru", "VORN_Murmurcase_for_iOS_ru.pdf" },
    };
    // Cutting at the last "-" drops the region but keeps a script before it: "zh-Hans-CN" finds
    // "zh-Hans", and "de-AT" finds "de". A tag without "-" is looked up as it is.
    std::string cut = language;
    if (auto dash = cut.rfind('-'); dash != std::string::npos)
        cut = cut.substr(0, dash);
    auto it = files.find(cut);
    // The "en" entry has to stay in the table, because at() throws when the key is missing.
    return it != files.end() ? it->second : files.at("en");
}

std::string AboutViewController::manualURL(std::string const& server, std::string const& version,
                                           std::string const& build, std::string const& file)
{
    char* end = nullptr;
    // Text that does not start with a number gives 0 and so takes the unversioned folder. With
    // version "1.2", build "84" leads to "/downloads/VORNMurmurcase/1.2/" and build "83" to
    // "/downloads/".
    long number = std::strtol(build.c_str(), &end, 10);
    if (number >= kFirstVersionedBuild)
        return server + kVersionedManualFolder + version + "/" + file;
    return server + kManualFolder + file;
}

std::string AboutViewController::versionTitle()
{
    return fnd::stringWithFormat("%@ %@(%@)", localized("version"), about::shortVersion(), about::buildNumber());
}

void AboutViewController::viewDidLoad()
{
    bool const dark = skin_number != 0;
    view()->setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    double const width = view()->bounds().width();
    ui::Color const accent = ui::Color::rgb255(redText, greenText, blueText);

    emailButton = ui::make<ui::Button>(ui::Rect { 20, 40, width - 40, 44 }, ui::Button::Type::System);
    emailButton->setName("emailButton");
    emailButton->setTitle(localized("emailsupport"));
    emailButton->setTitleColor(accent);
    // The handlers hold a bare this, so the controller has to outlive any tap on its buttons.
    emailButton->addTarget(nullptr, [this](ui::Control& c) { Emailsupport(&c); }, ui::TouchUpInside);
    visitButton = ui::make<ui::Button>(ui::Rect { 20, 100, width - 40, 44 }, ui::Button::Type::System);
    visitButton->setName("visitButton");
    visitButton->setTitle(localized("visit"));
    visitButton->setTitleColor(accent);
    visitButton->addTarget(nullptr, [this](ui::Control& c) { websiteAction(&c); }, ui::TouchUpInside);
    copyrightLable = ui::make<ui::Label>(ui::Rect { 20, 170, width - 40, 60 });
    copyrightLable->setName("copyrightLable");
    copyrightLable->setText(localized("copyright"));
    copyrightLable->setTextColor(ui::Color::white(0.4));
    // Zero lines means no limit, so a long translation wraps within the label.
    copyrightLable->setNumberOfLines(0);
    copyrightLable->setTextAlignment(ui::TextAlignment::Center);
    view()->addSubview(emailButton);
    view()->addSubview(visitButton);
    view()->addSubview(copyrightLable);

    navigationItem().setTitle(versionTitle());
    auto cancel = std::make_shared<ui::BarButtonItem>(localized("Cancel"), ui::BarButtonItem::Style::Plain,
                                                      [this](ui::BarButtonItem&) { cancelAction(); });
    cancel->setName("cancelButton");
    navigationItem().setLeftBarButtonItem(cancel);
}

void AboutViewController::Emailsupport(ui::Control*)
{
    ui::Application::shared().openURL("mailto:" + about::supportAddress());
}

void AboutViewController::websiteAction(ui::Control*)
{
    // The address is worked out at each tap, from the environment as it is then.
    ui::Application::shared().openURL(manualURL(about::manualServer(), about::shortVersion(), about::buildNumber(),
                                                manualFileName(preferredLanguage())));
}

void AboutViewController::cancelAction()
{
    // The screen to close is the outermost container: the tab bar controller if there is one, else
    // the navigation controller, else this controller. If that one was not presented, Cancel does
    // nothing.
    ui::ViewController* shown = tabBarController();
    if (!shown)
        shown = navigationController();
    if (!shown)
        shown = this;
    if (shown->presentingViewController())
        shown->dismiss(true);
}
