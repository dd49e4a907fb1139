#include "engines/whispercpp/WhisperCppUtf8.h"

namespace {

// Length of the sequence a lead byte starts, or 0 when it cannot start one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The second byte's range depends on the lead byte (rules out overlongs, surrogates and values past U+10FFFF).
bool validSecondByte(unsigned char lead, unsigned char second)
{
    switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return second >= 0x80 && second <= 0xBF;
    }
}

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// How many bytes of the sequence at `at` are well-formed (up to its full length).
int wellFormedPrefix(QByteArrayView bytes, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const int length = sequenceLength(lead);
    if (length <= 1)
        return length;
    int good = 1;
    for (int i = 1; i < length && at + i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + i]);
        const bool ok = i == 1 ? validSecondByte(lead, byte) : isContinuation(byte);
        if (!ok)
            break;
        ++good;
    }
    return good;
}

}

namespace WhisperCppUtf8 {

bool isValid(QByteArrayView bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = sequenceLength(static_cast<unsigned char>(bytes[at]));
        if (length == 0 || wellFormedPrefix(bytes, at) != length)
            return false;
        at += length;
    }
    return true;
}

qsizetype incompleteTailLength(QByteArrayView bytes)
{
    // A split character leaves at most three bytes behind; find its lead byte among them.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const qsizetype at = bytes.size() - back;
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (isContinuation(byte))
            continue;
        const int length = sequenceLength(byte);
        const bool startsLongerSequence = length > back;
        return startsLongerSequence && wellFormedPrefix(bytes, at) == back ? back : 0;
    }
    return 0;
}

std::optional<QString> decode(QByteArrayView bytes)
{
    if (!isValid(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

}
