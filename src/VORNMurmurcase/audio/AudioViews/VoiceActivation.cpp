/*
 * Each call to step either adds a level to the smoothing window or, once the window is full, turns
 * it into a gate decision and empties it. The stop counter and silence state outlive the window,
 * so quiet decisions add up.
 */
#include "VORNMurmurcase/audio/AudioViews/VoiceActivation.h"

void VoiceActivation::restart()
{
    m_everageLevel = 0;
    m_counterForLevelStart = 0;
    m_counterForLevelStop = 0;
}

VoiceActivation::Step VoiceActivation::step(float level, float threshold, double now, std::int64_t intervalBookmark)
{
    Step out;
    if (m_counterForLevelStart < kStepsInWindow) {
        // Not the mean of the window: later levels weigh more (four equal levels give 5/12 of the level).
        ++m_counterForLevelStart;
        m_everageLevel = (m_everageLevel + level) / float(m_counterForLevelStart);
    } else {
        if (m_everageLevel < threshold) {
            // After a loud decision the counter reads 5, 10, 15, 20 and 25 at the following ones,
            // so the fifth quiet decision in a row closes the gate.
            if (m_counterForLevelStop >= kStepsBeforeClosing) {
                out.gate = Gate::Close;
                if (!m_wasStopped) {
                    m_stopTime = now;
                    m_wasStopped = true;
                }
            }
        } else {
            out.gate = Gate::Open;
            m_counterForLevelStop = 0;
            if (m_wasStopped && now - m_stopTime > double(intervalBookmark)) {
                out.bookmark = true;
                m_wasStopped = false;
            }
            m_stopTime = now;
        }
        m_counterForLevelStart = 0;
        m_everageLevel = 0;
    }
    ++m_counterForLevelStop;
    return out;
}
