/*
 * Reads the view, share and window options one pair at a time. take returns false for an option
 * that is not its own, so the caller can try it elsewhere, and throws ViewOptionError for a bad
 * value. check belongs after the last take, since --share may come before the --view it depends
 * on.
 */
#include "views/ViewOptions.h"

#include "GlWindowLimit.h"

#include <cstdlib>
#include <regex>

namespace
{
    double parseShare(const std::string& text)
    {
        char* end = nullptr;
        const double share = std::strtod(text.c_str(), &end);
        // The end pointer rejects trailing text such as "0.5x"; the negated comparisons also
        // reject NaN, which a plain share <= 0 would let through.
        if (text.empty() || *end != '\0' || !(share > 0) || !(share <= 1))
            throw ViewOptionError("--share needs a share of the field above 0 and at most 1, not '" + text + "'");
        return share;
    }
}

WindowSize parseWindowSize(const std::string& option, const std::string& text)
{
    // Seven digits and more are beyond any window; the limit below says so.
    static const std::regex form(R"((\d{1,7})x(\d{1,7}))");
    std::smatch size;
    if (!std::regex_match(text, size, form))
        throw ViewOptionError(option + " needs a window size WIDTHxHEIGHT in pixels (for example 1280x720), not '" +
                              text + "'");
    // At most 9999999 after the match, so neither stoul nor the casts to int below can overflow.
    const unsigned long width = std::stoul(size.str(1)), height = std::stoul(size.str(2));
    if (const std::optional<GlWindowLimit> limit = glWindowLimitBelow(width, height))
        throw ViewOptionError(option + " " + text + ": this driver draws windows of 1 to " +
                              std::to_string(limit->width) + " pixels wide and 1 to " +
                              std::to_string(limit->height) + " pixels high");
    return {int(width), int(height)};
}

bool ViewOptions::take(const std::string& option, const std::string& value)
{
    if (option == "--view")
    {
        const std::optional<ViewKind> kind = findViewKind(value);
        if (!kind)
            throw ViewOptionError("--view takes fixed, whole or partial, not '" + value + "'");
        view.kind = *kind;
    }
    else if (option == "--share")
    {
        view.share = parseShare(value);
        // Kept apart because ViewRequest's default of 0.25 looks the same as a 0.25 that was asked
        // for.
        shareGiven = true;
    }
    else if (option == "--window")
        window = parseWindowSize(option, value);
    else
        return false;
    return true;
}

void ViewOptions::check() const
{
    if (shareGiven && view.kind != ViewKind::Partial)
        throw ViewOptionError("--share applies to --view partial only: the " + viewName(view.kind) +
                              " view's far clip is its own");
}
