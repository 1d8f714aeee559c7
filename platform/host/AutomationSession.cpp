#include "host/AutomationSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Alert.h"
#include "ui/Touch.h"
#include "ui/TreeDump.h"
#include "ui/Window.h"

namespace host {

namespace {

constexpr double kUntilPollInterval = 0.05;

ui::View* findByLabel(ui::View& view, std::string const& label)
{
    if (view.accessibilityLabel() == label)
        return &view;
    for (auto const& sub : view.subviews())
        if (auto* found = findByLabel(*sub, label))
            return found;
    return nullptr;
}

// Overlays (alerts, sheets, popovers) first, topmost first: they are what a person sees and touches.
ui::View* findView(ui::Window& window, std::string const& name)
{
    auto const& overlays = window.overlays();
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
        if (auto* v = (*it)->viewNamed(name))
            return v;
    if (auto* v = window.viewNamed(name))
        return v;
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
        if (auto* v = findByLabel(**it, name))
            return v;
    return findByLabel(window, name);
}

// A dumped property as `until` compares it: strings as they are, booleans as true/false, numbers in their
// shortest form, anything else as JSON.
std::string propertyText(fnd::Value const& v)
{
    switch (v.type()) {
    case fnd::Value::Type::String:
        return v.stringValue();
    case fnd::Value::Type::Bool:
        return v.boolValue() ? "true" : "false";
    case fnd::Value::Type::Int:
    case fnd::Value::Type::Double:
        return v.stringValue();
    case fnd::Value::Type::Null:
        return "null";
    default:
        return v.toJson();
    }
}

}

AutomationSession::AutomationSession(Environment environment) : m_env(std::move(environment)) {}

AutomationSession::~AutomationSession()
{
    *m_alive = false;
}

void AutomationSession::submit(std::string line)
{
    if (m_quit)
        return;
    m_queue.push_back(std::move(line));
    if (!m_running)
        next();
}

void AutomationSession::endOfInput(std::function<void()> onDrained)
{
    m_ended = true;
    m_onDrained = std::move(onDrained);
    if (!isBusy() && m_onDrained) {
        auto f = std::move(m_onDrained);
        m_onDrained = nullptr;
        f();
    }
}

void AutomationSession::next()
{
    while (!m_running && !m_queue.empty()) {
        std::string line = std::move(m_queue.front());
        m_queue.pop_front();
        ParsedAutomationLine parsed = parseAutomationLine(line);
        if (!parsed.command) {
            if (!parsed.error.empty()) {
                fnd::Dictionary d;
                d["ok"] = false;
                d["error"] = parsed.error;
                d["line"] = line;
                m_env.answer(fnd::Value(d).toJson());
            }
            continue;
        }
        m_running = true;
        run(*parsed.command);
    }
    if (!m_running && m_queue.empty() && m_ended && m_onDrained) {
        auto f = std::move(m_onDrained);
        m_onDrained = nullptr;
        f();
    }
}

void AutomationSession::finish(AutomationCommand const& command, fnd::Dictionary fields)
{
    fields["ok"] = true;
    fields["command"] = AutomationCommand::kindName(command.kind);
    m_env.answer(fnd::Value(fields).toJson());
    if (command.kind == AutomationCommand::Kind::Quit) {
        m_running = false;
        m_quit = true;
        m_queue.clear();
        if (m_env.quit)
            m_env.quit();
        return;
    }
    continueLater();
}

void AutomationSession::continueLater()
{
    // The next command runs on a fresh turn of the loop, after what this one caused; until then the session
    // counts as busy, so a line that arrives meanwhile waits its turn.
    auto alive = m_alive;
    fnd::RunLoop::main().post([this, alive] {
        if (!*alive)
            return;
        m_running = false;
        next();
    });
}

void AutomationSession::fail(AutomationCommand const& command, std::string error)
{
    fnd::Dictionary d;
    d["ok"] = false;
    d["command"] = AutomationCommand::kindName(command.kind);
    d["error"] = std::move(error);
    m_env.answer(fnd::Value(d).toJson());
    continueLater();
}

void AutomationSession::run(AutomationCommand const& c)
{
    using Kind = AutomationCommand::Kind;
    ui::Window* window = this->window();
    if (!window && c.kind != Kind::Wait && c.kind != Kind::Defaults && c.kind != Kind::Quit) {
        fail(c, "no window");
        return;
    }
    switch (c.kind) {
    case Kind::Tap: {
        window->layoutTree();
        ui::View* view = findView(*window, c.name);
        if (!view) {
            fail(c, "no view named \"" + c.name + "\"");
            return;
        }
        // The tap may replace the view (a push rebuilds the bar), so read it first.
        std::string className = view->className();
        if (!ui::tap(*view)) {
            fail(c, "\"" + c.name + "\" did not take the tap (hidden, disabled or covered)");
            return;
        }
        fnd::Dictionary d;
        d["name"] = c.name;
        d["class"] = className;
        finish(c, d);
        return;
    }
    case Kind::Type:
        if (!window->typeText(c.name)) {
            fail(c, "nothing takes text");
            return;
        }
        finish(c, {});
        return;
    case Kind::Alert: {
        if (!ui::Alert::topmost()) {
            fail(c, "no alert shown");
            return;
        }
        if (!ui::pressAlertButton(c.name)) {
            std::string titles;
            for (auto const& t : ui::Alert::topmost()->buttonTitles())
                titles += (titles.empty() ? "" : ", ") + t;
            fail(c, "the alert has no enabled button \"" + c.name + "\" (it has: " + titles + ")");
            return;
        }
        fnd::Dictionary d;
        d["button"] = c.name;
        finish(c, d);
        return;
    }
    case Kind::Wait: {
        auto alive = m_alive;
        fnd::RunLoop::main().after(c.seconds, [this, alive, c] {
            if (*alive)
                finish(c, {});
        });
        return;
    }
    case Kind::Until:
        checkUntil(c, fnd::RunLoop::main().now() + c.seconds);
        return;
    case Kind::Dump: {
        fnd::Dictionary d;
        d["tree"] = ui::dumpTree(*window);
        finish(c, d);
        return;
    }
    case Kind::Shot: {
        if (!m_env.screenshot || !m_env.screenshot(c.name)) {
            fail(c, "cannot write " + c.name);
            return;
        }
        fnd::Dictionary d;
        d["file"] = c.name;
        finish(c, d);
        return;
    }
    case Kind::Defaults: {
        fnd::Dictionary d;
        d["key"] = c.name;
        d["value"] = fnd::UserDefaults::standard().objectForKey(c.name);
        finish(c, d);
        return;
    }
    case Kind::Quit:
        finish(c, {});
        return;
    }
}

void AutomationSession::checkUntil(AutomationCommand c, double deadline)
{
    ui::Window* window = this->window();
    fnd::Value entry = window ? ui::findInDump(ui::dumpTree(*window), c.name) : fnd::Value();
    std::string now = entry.isNull() ? std::string() : propertyText(entry[c.property]);
    bool present = !entry.isNull() && entry.contains(c.property);
    if (present && now == c.value) {
        fnd::Dictionary d;
        d["name"] = c.name;
        d["property"] = c.property;
        d["value"] = now;
        finish(c, d);
        return;
    }
    if (fnd::RunLoop::main().now() >= deadline) {
        if (entry.isNull())
            fail(c, "timed out: no view named \"" + c.name + "\"");
        else if (!present)
            fail(c, "timed out: \"" + c.name + "\" has no property \"" + c.property + "\"");
        else
            fail(c, "timed out: " + c.property + " is \"" + now + "\"");
        return;
    }
    auto alive = m_alive;
    double wait = std::min(kUntilPollInterval, std::max(0.0, deadline - fnd::RunLoop::main().now()));
    fnd::RunLoop::main().after(wait, [this, alive, c, deadline] {
        if (*alive)
            checkUntil(c, deadline);
    });
}

bool readAutomationLines(std::string const& path, std::function<void(std::string)> onLine,
                         std::function<void()> onEnd, std::string* error)
{
    int fd = path == "-" ? ::dup(0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Detached: a read of standard input cannot be interrupted, and the process may end while it waits.
    std::thread([fd, onLine = std::move(onLine), onEnd = std::move(onEnd)] {
        std::string pending;
        char buf[4096];
        while (true) {
            ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                fnd::RunLoop::main().post([onLine, line] { onLine(line); });
            }
        }
        if (!pending.empty())
            fnd::RunLoop::main().post([onLine, pending] { onLine(pending); });
        ::close(fd);
        fnd::RunLoop::main().post([onEnd] { onEnd(); });
    }).detach();
    return true;
}

}
