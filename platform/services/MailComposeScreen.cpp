/*
 * Lays out the mail form once, in loadView(), from frames computed on the screen's width, with one
 * running y that moves down as rows are added. The buttons do not act on the message themselves:
 * each calls one method of the shared composer, whose result reaches the composer's delegate. One
 * flag is shared by the three buttons, so a single answer leaves this screen.
 */
#include "services/MailComposeScreen.h"

#include <sys/stat.h>

#include <cstdio>

#include "foundation/Locale.h"
#include "ui/Control.h"
#include "ui/Label.h"
#include "ui/Screen.h"

namespace svc {

namespace {

// The unit is picked before rounding: 1536 bytes give "1.5 KB", 1048576 give "1.0 MB". A file that
// cannot be examined shows "?" and keeps its row.
std::string sizeText(std::string const& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "?";
    char text[32];
    double const kb = double(st.st_size) / 1024;
    if (kb < 1024)
        std::snprintf(text, sizeof text, "%.1f KB", kb);
    else
        std::snprintf(text, sizeof text, "%.1f MB", kb / 1024);
    return text;
}

std::string joined(std::vector<std::string> const& items)
{
    std::string out;
    for (auto const& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

}

MailComposeScreen::MailComposeScreen(std::shared_ptr<MailComposer> composer) : m_composer(std::move(composer)) {}

void MailComposeScreen::loadView()
{
    auto root = ui::make<ui::View>(ui::Screen::main().bounds());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->setBackgroundColor(ui::Color::whiteColor());
    double const width = root->bounds().width();
    double y = 28;

    // y is captured by reference, so the three buttons share one row until it is raised below.
    auto button = [&](char const* title, char const* name, double x, std::function<void()> action) {
        auto b = ui::make<ui::Button>(ui::Rect { x, y, 80, 32 }, ui::Button::Type::System);
        b->setName(name);
        b->setTitle(fnd::localized(title));
        b->setTitleColor(ui::Color::blueColor());
        b->addTarget(this, [action](ui::Control&) { action(); }, ui::TouchUpInside);
        root->addSubview(b);
    };
    // A press may let this screen go: the composer is held for the length of the call.
    auto answer = [this](void (*press)(MailComposer&)) {
        return [this, press] {
            auto keep = m_composer;
            if (!keep || m_answered)
                return;
            // Set before the press, because the delegate runs inside it and may lead back here.
            m_answered = true;
            press(*keep);
        };
    };
    button("Cancel", "mailCancelButton", 8, answer([](MailComposer& c) { c.cancel(); }));
    button("Save", "mailSaveButton", width / 2 - 40, answer([](MailComposer& c) { c.save(); }));
    button("Send", "mailSendButton", width - 88, answer([](MailComposer& c) { c.send(); }));
    y += 44;

    auto line = [&](std::string const& text, char const* name, bool bold) {
        auto label = ui::make<ui::Label>(ui::Rect { 12, y, width - 24, 22 });
        label->setName(name);
        label->setFont(bold ? ui::Font::boldSystem(15) : ui::Font::system(15));
        label->setTextColor(ui::Color::blackColor());
        label->setText(text);
        root->addSubview(label);
        y += 26;
    };
    // The composer must still be held when the view loads; this read has no null check.
    MailMessage const& m = m_composer->message();
    line(fnd::localized("To:") + " " + joined(m.to), "mailToLabel", false);
    line(fnd::localized("Subject:") + " " + m.subject, "mailSubjectLabel", true);
    y += 8;
    // Rows start at 72 (To) and 98 (Subject); attachments follow from 132, 26 apart.
    for (auto const& a : m.attachments)
        line(a.fileName + " (" + sizeText(a.path) + ")", "mailAttachmentLabel", false);
    setView(root);
}

}
