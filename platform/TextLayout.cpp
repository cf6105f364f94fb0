/*
 * Fits a text into a given number of lines of a given width, measured by a function the caller
 * supplies. layOutText first cuts an overlong text down to its two ends, then splits it at its
 * line breaks and each paragraph at its spaces, and last, if too many lines remain, keeps some
 * from the start and the end around a note. Cutting characters comes first because it bounds how
 * much text the slower line breaking has to measure. The steps share no state: each hands its
 * result to the next.
 */
#include "TextLayout.h"

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using Lines = std::vector<std::string>;

    const char* const omissionNote =
        "[... lines left out here; standard error holds the whole text ...]";

    bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

    // Offsets where a UTF-8 text may be cut without splitting a character, after the first one.
    std::vector<std::size_t> cutPoints(const std::string& word)
    {
        // For "aé", the bytes 61 C3 A9, this gives 1 and 3, as 2 would split the é. There is one
        // entry for each character, and none for an empty text.
        std::vector<std::size_t> points;
        for (std::size_t at = 1; at <= word.size(); ++at)
            if (at == word.size() || !continuationByte(word[at]))
                points.push_back(at);
        return points;
    }

    // The longest start of the word that fits, one character at least so that every cut makes
    // progress.
    std::size_t fittingStart(const std::string& word, int width, const TextMeasure& widthOf)
    {
        const std::vector<std::size_t> points = cutPoints(word);
        const auto fits = [&](std::size_t at) { return widthOf(word.substr(0, at)) <= width; };
        // The binary search needs a width that never shrinks as the start grows. The word must not
        // be empty, or there is no first cut point to fall back on.
        const auto tooWide = std::partition_point(points.begin(), points.end(), fits);
        return tooWide == points.begin() ? points.front() : *(tooWide - 1);
    }

    void breakParagraph(const std::string& paragraph, int width, const TextMeasure& widthOf,
                        Lines& lines)
    {
        std::istringstream words(paragraph);
        std::string word, line;
        bool first = true;
        while (std::getline(words, word, ' '))
        {
            // A leading space yields an empty first word; telling it from "no word yet" by first
            // rather than by an empty line keeps that space.
            const std::string joined = first ? word : line + " " + word;
            first = false;
            if (widthOf(joined) <= width)
            {
                line = joined;
                continue;
            }
            if (!line.empty())
                lines.push_back(line);
            while (widthOf(word) > width)
            {
                const std::size_t cut = fittingStart(word, width, widthOf);
                lines.push_back(word.substr(0, cut));
                word.erase(0, cut);
            }
            // The rest of a cut word opens the next line, so the words after it can still join it.
            line = word;
        }
        // An empty paragraph reaches this with an empty line, which keeps blank lines in the text.
        lines.push_back(line);
    }

    Lines breakText(const std::string& text, int width, const TextMeasure& widthOf)
    {
        Lines lines;
        std::istringstream paragraphs(text);
        std::string paragraph;
        while (std::getline(paragraphs, paragraph))
            breakParagraph(paragraph, width, widthOf, lines);
        return lines;
    }

    // A text of more than largestShownText characters without its middle: a head and a tail of
    // half as many each, and between them a note of how many were left out.
    std::string leaveOutMiddleCharacters(const std::string& text)
    {
        const std::vector<std::size_t> points = cutPoints(text);
        if (points.size() <= largestShownText)
            return text;
        // With 12000 characters the head ends after the 5000th, the tail starts after the 7000th,
        // and left is 2000.
        const std::size_t headEnd = points[largestShownText / 2 - 1];
        const std::size_t tailStart = points[points.size() - largestShownText / 2 - 1];
        const std::size_t left = points.size() - 2 * (largestShownText / 2);
        return text.substr(0, headEnd) + "\n[... " + std::to_string(left) +
               " characters left out here; standard error holds the whole text ...]\n" +
               text.substr(tailStart);
    }

    Lines leaveOutMiddle(const Lines& lines, const TextArea& area, const TextMeasure& widthOf)
    {
        Lines note = breakText(omissionNote, area.width, widthOf);
        const std::size_t room = std::size_t(std::max(area.lines, 0));
        if (note.size() >= room)
        {
            note.resize(room);
            return note;
        }
        const std::size_t kept = room - note.size();
        // With room for 10 lines and a note of 1, kept is 9: 5 lines of head and 4 of tail.
        const std::size_t tail = kept / 2;
        Lines result(lines.begin(), lines.begin() + (kept - tail));
        result.insert(result.end(), note.begin(), note.end());
        result.insert(result.end(), lines.end() - tail, lines.end());
        return result;
    }
}

std::string layOutText(const std::string& text, const TextArea& area, const TextMeasure& widthOf)
{
    Lines lines = breakText(leaveOutMiddleCharacters(text), area.width, widthOf);
    if (lines.size() > std::size_t(std::max(area.lines, 0)))
        lines = leaveOutMiddle(lines, area, widthOf);
    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i)
        result += (i ? "\n" : "") + lines[i];
    return result;
}
