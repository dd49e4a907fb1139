/*
 * Turns the scheduler's ticks into one published flag: each tick starts a look through the probe,
 * and listeners hear of the answer only when it differs from the last known state. The flag
 * changes in the probe's callback rather than in the tick itself, and m_checking bridges the time
 * between the two.
 */
#include "MeetingDetector.h"

#include "model/Console.h"

MeetingDetector::MeetingDetector(DetectSetting detectMeetings, std::unique_ptr<MeetingProbe> probe, Scheduler& scheduler,
                                 QObject* parent)
    : QObject(parent), m_detectMeetings(std::move(detectMeetings)), m_probe(std::move(probe)), m_scheduler(scheduler)
{
}

MeetingDetector::~MeetingDetector()
{
    if (m_timer)
        m_scheduler.cancel(*m_timer);
}

void MeetingDetector::startMeetingDetection()
{
    if (m_timer)
        return;
    m_timer = m_scheduler.repeat(interval, [this] { checkMeetings(); });
    printLine("[MeetingDetector] Timer started, interval: 2.0s");
}

void MeetingDetector::checkMeetings()
{
    if (m_checking) {
        printLine("[MeetingDetector] Previous check still running, skipping this cycle");
        return;
    }
    // The setting is read at each tick. An unset value does not equal false, so detection stays on
    // until it is switched off explicitly.
    if (m_detectMeetings() == false) {
        printLine("[MeetingDetector] detectMeetings disabled, skipping check");
        return;
    }
    // Set before the call, so that an answer given before check returns still ends with the flag
    // cleared.
    m_checking = true;
    m_probe->check([this](MeetingProbe::Answer answer) {
        m_checking = false;
        // A machine too busy to list its sockets in time says nothing about the call.
        if (answer.unknown) {
            printLine("[MeetingDetector] No answer in time, keeping the last state");
            return;
        }
        const bool running = answer.zoom || answer.teams;
        if (running == m_isMeetingRunning)
            return;
        m_isMeetingRunning = running;
        printLine(QStringLiteral("[MeetingDetector] Meeting state changed to: ") + (running ? "true" : "false"));
        emit meetingRunningChanged(!running, running);
    });
}
