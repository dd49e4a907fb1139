#pragma once

#include <QByteArrayView>
#include <QStringView>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Eight UTF-16 characters (or sixteen UTF-8 bytes) at a time: which are plain ASCII (below 0x80, with
// Controls not below 0x20, and none of Specials). What the export writers copy straight and what they
// must look at. In UTF-8 every byte of a longer character is 0x80 or above, so a search for ASCII
// bytes never stops inside one.
class AsciiScan {
public:
    AsciiScan() = delete;

    template <bool Controls, char16_t... Specials>
    static bool isPlain(char16_t c)
    {
        return c < 0x80 && !(Controls && c < 0x20) && ((c != Specials) && ...);
    }

#if defined(__SSE2__)
    // Two bits per character, set for the plain ones.
    template <bool Controls, char16_t... Specials>
    static int plainMask(__m128i chars)
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i plain = _mm_cmpeq_epi16(_mm_and_si128(chars, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
        if constexpr (Controls)
            plain = _mm_andnot_si128(
                _mm_cmpeq_epi16(_mm_and_si128(chars, _mm_set1_epi16(static_cast<short>(0xFFE0))), zero), plain);
        ((plain = _mm_andnot_si128(_mm_cmpeq_epi16(chars, _mm_set1_epi16(static_cast<short>(Specials))), plain)), ...);
        return _mm_movemask_epi8(plain);
    }
#endif

    // The first byte from p on below 0x20 (with Controls) or among Specials, or end. The text starts at
    // start: a tail shorter than a block is looked at in the last block of the text, which ends at end.
    template <bool Controls, char... Specials>
    static const char* findSpecialByte(const char* start, const char* p, const char* end)
    {
#if defined(__SSE2__)
        for (; end - p >= 16; p += 16)
            if (const int mask = specialByteMask<Controls, Specials...>(p))
                return p + __builtin_ctz(mask);
        if (p == end)
            return end;
        if (end - start >= 16) {
            const char* const last = end - 16;
            const int mask = specialByteMask<Controls, Specials...>(last) >> (p - last);
            return mask ? p + __builtin_ctz(mask) : end;
        }
#endif
        for (; p != end; ++p) {
            const auto byte = static_cast<unsigned char>(*p);
            if ((Controls && byte < 0x20) || ((*p == Specials) || ...))
                return p;
        }
        return end;
    }

    template <bool Controls, char... Specials>
    static bool hasSpecialByte(QByteArrayView text)
    {
        const char* const end = text.data() + text.size();
        return findSpecialByte<Controls, Specials...>(text.data(), text.data(), end) != end;
    }

#if defined(__SSE2__)
    // One bit for each of the sixteen bytes at p that is below 0x20 (with Controls) or among Specials.
    template <bool Controls, char... Specials>
    static int specialByteMask(const char* p)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i found = _mm_setzero_si128();
        if constexpr (Controls)
            found = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
        ((found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Specials)))), ...);
        return _mm_movemask_epi8(found);
    }
#endif

    // The first of Specials in the text, or -1.
    template <char16_t... Specials>
    static qsizetype indexOfAny(QStringView text)
    {
        const char16_t* const begin = text.utf16();
        const char16_t* const end = begin + text.size();
        const char16_t* p = begin;
#if defined(__SSE2__)
        for (; end - p >= 8; p += 8) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i found = _mm_setzero_si128();
            ((found = _mm_or_si128(found, _mm_cmpeq_epi16(chars, _mm_set1_epi16(static_cast<short>(Specials))))), ...);
            if (const int mask = _mm_movemask_epi8(found))
                return p - begin + __builtin_ctz(mask) / 2;
        }
#endif
        for (; p != end; ++p)
            if (((*p == Specials) || ...))
                return p - begin;
        return -1;
    }
};
