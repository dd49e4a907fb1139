#pragma once

#include "capture/LiveTranscript.h"
#include "dictation/DictationFormatter.h"
#include "dictation/TypingChannel.h"

#include <QString>

// One dictation from start to stop: the words the live engine commits are formatted and typed through the
// channel as they commit; tentative words never reach it.
class DictationSession {
public:
    explicit DictationSession(TypingChannel& channel);

    // The live transcript changed: the words committed since the last call are typed.
    Status update(const LiveTranscript& transcript);
    // Dictation stopped: words held as a possible command are typed and the channel is released.
    Status finish();

    // The text this session left in the target, for the list of recent dictations.
    QString dictatedText() const { return m_dictated; }
    // What was meant for the target but not typed because typing failed: the clipboard's share.
    QString untypedText() const { return m_untyped; }

private:
    Status apply(const std::vector<DictationEdit>& edits);

    TypingChannel& m_channel;
    DictationFormatter m_formatter;
    size_t m_committedSeen = 0;
    QString m_dictated;
    QString m_untyped;
    bool m_failed = false;
};
