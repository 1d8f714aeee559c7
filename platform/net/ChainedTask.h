#pragma once
#include <memory>

#include "net/HttpClient.h"

namespace net {

// A task that stands for several requests made one after the other (a token refresh, then the request; the pages
// of a listing), so one cancel stops whichever runs. Main thread.
class ChainedTask : public HttpTask {
public:
    void cancel() override
    {
        m_cancelled = true;
        if (m_current)
            m_current->cancel();
    }
    bool isFinished() const override { return m_cancelled || m_finished; }
    void setCurrent(std::shared_ptr<HttpTask> task) { m_current = std::move(task); }
    bool cancelled() const { return m_cancelled; }
    void finish() { m_finished = true; }

private:
    std::shared_ptr<HttpTask> m_current;
    bool m_cancelled = false;
    bool m_finished = false;
};

}
