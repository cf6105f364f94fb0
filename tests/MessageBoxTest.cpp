// The error box on X servers of the test's own making: shown boxes fit the screen whatever the
// text, standard error keeps the text whole, and a box that cannot be shown says why.
#include "BoxPreparation.h"
#include "TextLayout.h"
#include "WinApi.h"

#include <gtest/gtest.h>
// After the test framework, whose names Xlib's macros would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
    // Titles the box, so findBox knows its window by this exact text, and it is also the first
    // line the tests expect on standard error.
    const char* const caption = "An exception has occured!";

    // Paces the loops that ask again and again whether the box is there or the call has ended, so
    // that waiting does not take the processor from the child.
    void pollInterval() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

    // The longest a box call is waited for, to show its box or to return: far beyond what a loaded
    // 2-CPU machine needs, and short of the test's time limit.
    const std::chrono::seconds patience(120);

    // Gives an empty string for a file that cannot be opened, so a missing file shows up as a
    // failed comparison in the test.
    std::string readWhole(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Takes the length from the property itself, so the comparison with the caption does not
    // depend on a terminating zero.
    std::string titleOf(const XTextProperty& title)
    {
        return std::string(reinterpret_cast<const char*>(title.value), title.nitems);
    }

    std::string repeated(const std::string& part, int times)
    {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += part;
        return text;
    }

    // An Xvfb of the test's own, with the screen size and font path of its choosing.
    class OwnDisplay
    {
    public:
        // Starts the server and returns once it has reported its display number, so a test can
        // connect right after construction. An empty font path leaves the server its default one.
        OwnDisplay(int width, int height, const std::string& fontPath = "")
        {
            // The write end goes to Xvfb, which picks a free display number itself and writes it
            // there when it is ready. Tests running side by side therefore need not agree on
            // numbers.
            int fds[2];
            if (pipe(fds) != 0)
                throw std::runtime_error("pipe failed");
            const std::string screen =
                std::to_string(width) + "x" + std::to_string(height) + "x24";
            // With -noreset the server keeps its state when its last client disconnects. The
            // descriptor number is passed as text and stays valid in the new program, because the
            // pipe is not closed on exec.
            std::vector<std::string> words{"Xvfb",     "-displayfd", std::to_string(fds[1]),
                                           "-screen",  "0",          screen,
                                           "-nolisten", "tcp",       "-noreset"};
            if (!fontPath.empty())
                words.insert(words.end(), {"-fp", fontPath});
            server = fork();
            if (server == 0)
            {
                // Ends with the test, however the test ends.
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                // Only the write end is of use to the server. Its own output goes to /dev/null to
                // keep the test log readable.
                close(fds[0]);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                // execvp wants pointers to writable strings and a null at the end. They point into
                // words, which must stay unchanged until the call.
                std::vector<char*> argv;
                for (std::string& word : words)
                    argv.push_back(word.data());
                argv.push_back(nullptr);
                execvp(argv[0], argv.data());
                // Reached only if Xvfb could not be started. _exit leaves out the exit handlers
                // and buffered output copied from the test process; the pipe closes with the
                // child, which the parent sees as the end of the input.
                _exit(127);
            }
            // Must come before the reading: while the parent held a write end too, a server that
            // died without a number would leave read waiting forever.
            close(fds[1]);
            std::string number;
            char c = 0;
            // Blocks until the server is ready. The bytes "99\n" give the number 99 and so the
            // name ":99"; a pipe closed without a number leaves it empty.
            while (read(fds[0], &c, 1) == 1 && c != '\n')
                number += c;
            close(fds[0]);
            if (number.empty())
                throw std::runtime_error("Xvfb did not start");
            name = ":" + number;
        }

        ~OwnDisplay()
        {
            // Asks the server to stop, then collects its exit status so that no zombie process
            // stays behind.
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }

        // A copy would stop and wait for the same process a second time.
        OwnDisplay(const OwnDisplay&) = delete;
        OwnDisplay& operator=(const OwnDisplay&) = delete;

        // Has the form ":99", as DISPLAY and XOpenDisplay take it.
        std::string name;

    private:
        pid_t server = -1;
    };

    // Pixels, with left and top counted from the corner of the root window, so a box and its
    // screen can be compared directly.
    struct Geometry
    {
        int left = 0, top = 0, width = 0, height = 0;
    };

    // MessageBoxA called in a child process, as the program calls it, on the given display (none
    // if the name is empty).
    class BoxCall
    {
    public:
        // Returns while the call is still running in the child. The name of the error file is made
        // before the fork, so it carries the test's process id and both sides know it. beforeCall
        // runs in the child only, after everything else is set up.
        BoxCall(const std::string& displayName, const std::string& text,
                const std::function<void()>& beforeCall = [] {})
            : errorFile(fs::temp_directory_path() / ("kestrin-box-" + std::to_string(getpid())))
        {
            child = fork();
            if (child == 0)
            {
                // Puts the child at the head of a process group of its own, so that a kill of the
                // group also reaches helper processes it starts. Parent and child both set it,
                // since either may run first after the fork.
                setpgid(0, 0);
                // Truncating drops what an earlier call of the same test process may have left
                // under this name.
                const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(err, 2);
                // The child inherits the test's own DISPLAY, which has to go for the case without
                // any display.
                if (displayName.empty())
                    unsetenv("DISPLAY");
                else
                    setenv("DISPLAY", displayName.c_str(), 1);
                // Comes last before the box because it may use up all memory, after which setenv
                // or open could fail.
                beforeCall();
                // Hands the return value to the parent as the exit status, which carries only
                // eight bits; IDOK is 1 and fits. _exit keeps the copied test framework from
                // running its own end in the child.
                _exit(MessageBoxA(nullptr, text.c_str(), caption,
                                  MB_OK | MB_ICONERROR | MB_TASKMODAL));
            }
            setpgid(child, child);
            // Opened after the fork, so the connection belongs to the parent alone. It stays null
            // if no server answers, and findBox then reports no box.
            if (!displayName.empty())
                display = XOpenDisplay(displayName.c_str());
        }

        // Kills a call that is still running, for instance after a failed assertion, and waits for
        // its end before the error file is removed.
        ~BoxCall()
        {
            if (!exited)
            {
                kill(-child, SIGKILL);
                waitForResult();
            }
            if (display)
                XCloseDisplay(display);
            fs::remove(errorFile);
        }

        BoxCall(const BoxCall&) = delete;
        BoxCall& operator=(const BoxCall&) = delete;

        // The box once it is mapped; 0 if the call returned without one.
        unsigned long waitForBox()
        {
            // Uses the steady clock, so a change of the system time neither shortens nor stretches
            // the wait. Running out of time also gives 0, after giveUp has failed the test and
            // ended the call.
            const auto deadline = std::chrono::steady_clock::now() + patience;
            for (;;)
            {
                if (const Window box = findBox())
                    return box;
                if (ended())
                    return findBox();
                if (std::chrono::steady_clock::now() >= deadline)
                {
                    giveUp("the box to show");
                    return 0;
                }
                pollInterval();
            }
        }

        Geometry geometry(unsigned long box) const
        {
            // The position in the attributes is relative to the parent window, so only the size is
            // taken from them. The position comes from translating the box's own corner, 0, 0,
            // into root coordinates.
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, box, &attributes);
            Geometry shown{0, 0, attributes.width, attributes.height};
            Window ignored = 0;
            XTranslateCoordinates(display, box, DefaultRootWindow(display), 0, 0, &shown.left,
                                  &shown.top, &ignored);
            return shown;
        }

        Geometry screen() const
        {
            const int number = DefaultScreen(display);
            return {0, 0, DisplayWidth(display, number), DisplayHeight(display, number)};
        }

        // What a user does: focus the box and press Return.
        bool dismiss(unsigned long box) const
        {
            // Gives for example "DISPLAY=:99 xdotool windowfocus 4194307 key Return". The focus
            // comes first because the key goes to the focused window, and no window manager runs
            // on the test's server to give the box the focus. A missing or failing xdotool makes
            // the result false.
            const std::string command = "DISPLAY=" + std::string(DisplayString(display)) +
                                        " xdotool windowfocus " + std::to_string(box) +
                                        " key Return";
            return std::system(command.c_str()) == 0;
        }

        // Can be called repeatedly: once the child has been collected, it returns the stored
        // result at once. When time runs out, giveUp kills the child and records its status, which
        // ends the loop.
        int waitForResult()
        {
            const auto deadline = std::chrono::steady_clock::now() + patience;
            while (!ended())
            {
                if (std::chrono::steady_clock::now() >= deadline)
                    giveUp("MessageBoxA to return");
                else
                    pollInterval();
            }
            return result;
        }

        // Whole only after the call has ended, so callers wait for the result first.
        std::string standardError() const { return readWhole(errorFile); }

    private:
        std::string errorFile;
        pid_t child = -1;
        Display* display = nullptr;
        // Set once the child has been collected. From then on its process id must not be waited
        // for or killed, as the system may give it to another process.
        bool exited = false;
        int result = -1;

        void noteStatus(int status)
        {
            exited = true;
            // Follows the shell's convention for signals: a child ended by SIGKILL, signal 9,
            // gives 137, while a box closed with OK gives 1.
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }

        // Ends the call, so that a wait after this one ends at once instead of running out too.
        void giveUp(const std::string& awaited)
        {
            // Records the failure without leaving the function, so the clean-up below still runs.
            ADD_FAILURE() << "gave up waiting for " << awaited << " after " << patience.count()
                          << " s: the call still ran and was killed";
            kill(-child, SIGKILL);
            int status = 0;
            // This wait may block, because SIGKILL cannot be caught or ignored and the child ends
            // soon.
            if (waitpid(child, &status, 0) == child)
                noteStatus(status);
        }

        // Asks without blocking: waitpid returns 0 while the child runs and its id once it has
        // ended. The status can be fetched only once, hence the check of exited first.
        bool ended()
        {
            int status = 0;
            if (!exited && waitpid(child, &status, WNOHANG) == child)
                noteStatus(status);
            return exited;
        }

        // Searches only the direct children of the root window. That is enough on a server without
        // a window manager, which would put the box inside a frame of its own.
        Window findBox() const
        {
            if (!display)
                return 0;
            Window root = 0, parent = 0, *children = nullptr, found = 0;
            unsigned int count = 0;
            XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
            for (unsigned int i = 0; i < count && !found; ++i)
            {
                // Cleared for each window, so a window without a title leaves value null and
                // nothing is freed for it.
                XTextProperty title{};
                XWindowAttributes attributes{};
                // The title alone is not enough: a window exists before it is mapped, and its size
                // and focus are of use only once it is viewable.
                if (XGetWMName(display, children[i], &title) && title.value &&
                    titleOf(title) == caption &&
                    XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = children[i];
                if (title.value)
                    XFree(title.value);
            }
            if (children)
                XFree(children);
            return found;
        }
    };

    // --- the text laid out for the box ----------------------------------------------------------

    // One unit per character, whatever its encoding takes.
    int characters(const std::string& line)
    {
        // Counts the bytes that do not continue a character, those whose top bits are not 10. In
        // "\xC3\xBC" the first byte counts and the second does not, which gives 1.
        int count = 0;
        for (const char c : line)
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return count;
    }

    // Keeps empty lines in between, but a newline at the very end adds none: "a\n\nb\n" gives
    // three lines.
    std::vector<std::string> linesOf(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Drops spaces as well as newlines, because a wrap may put a newline in place of a space or
    // inside a long word. What is left must be equal before and after the layout.
    std::string withoutBreaks(const std::string& text)
    {
        std::string result;
        for (const char c : text)
            if (c != ' ' && c != '\n')
                result += c;
        return result;
    }

    bool validUtf8(const std::string& line)
    {
        for (std::size_t at = 0; at < line.size();)
        {
            const unsigned char lead = static_cast<unsigned char>(line[at]);
            // The first byte tells the length of the character; 0 marks a continuation byte where
            // a character should begin, as at the start of a line after a cut. A line ending in
            // "\xC3" alone fails too, since it asks for two bytes and has one.
            const std::size_t length =
                lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
            if (length == 0 || at + length > line.size())
                return false;
            for (std::size_t i = 1; i < length; ++i)
                if ((static_cast<unsigned char>(line[at + i]) & 0xC0) != 0x80)
                    return false;
            at += length;
        }
        return true;
    }

    // Contains a path of 89 characters without a space, so narrow areas force a break inside a
    // word.
    const std::string engineMessage =
        "FileNotFoundException: Cannot locate resource Cube_d.mesh in resource group General or "
        "any other group. in ResourceGroupManager::openResource at "
        "/build/ogre-1.12-OjGOqA/ogre-1.12-1.12.10+dfsg2/OgreMain/src/OgreResourceGroupManager.cpp "
        "(line 716)";

    struct LayoutCase
    {
        const char* name;
        std::string text;
        TextArea area;
        bool wordsFit;  // every word is narrower than the area, so none may be split
    };

    // Found by the test framework when it describes a parameter, which then shows as a short name
    // instead of raw bytes or thousands of characters.
    void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

    class LayOutText : public testing::TestWithParam<LayoutCase>
    {
    };

    TEST_P(LayOutText, FillsTheAreaWithEveryCharacterInOrder)
    {
        const LayoutCase& c = GetParam();
        const std::string laidOut = layOutText(c.text, c.area, characters);
        const std::vector<std::string> lines = linesOf(laidOut);

        // Too many lines end the test here, before each of them adds a failure of its own.
        ASSERT_LE(lines.size(), std::size_t(c.area.lines)) << laidOut;
        for (const std::string& line : lines)
        {
            EXPECT_LE(characters(line), c.area.width) << line;
            EXPECT_TRUE(validUtf8(line)) << "a character was cut in two: " << line;
        }
        // Shows that no character is lost, doubled or moved, even where a word was split.
        EXPECT_EQ(withoutBreaks(laidOut), withoutBreaks(c.text));
        if (characters(c.text) <= c.area.width && c.text.find('\n') == std::string::npos)
        {
            EXPECT_EQ(laidOut, c.text) << "a text that fits must stay as it is";
        }
        if (c.wordsFit)
        {
            std::istringstream words(c.text);
            for (std::string word; words >> word;)
                EXPECT_NE(laidOut.find(word), std::string::npos) << "split: " << word;
        }
        // Filled greedily: no line had room for the first word of the next.
        for (std::size_t i = 0; i + 1 < lines.size() && c.text.find('\n') == std::string::npos; ++i)
        {
            // Without a space the whole line counts as the word. This also holds for a word split
            // over lines: at width 33 a full line gives 33 + 1 + 1, more than 33, even if one
            // character follows.
            const std::string nextWord = lines[i + 1].substr(0, lines[i + 1].find(' '));
            EXPECT_GT(characters(lines[i]) + 1 + characters(nextWord), c.area.width)
                << "line " << i << " had room for '" << nextWord << "'";
        }
    }

    // In each case the area has lines enough for the whole text, so nothing may be left out. The
    // 100 three-byte characters at 33 a line, for example, take four of the ten lines, the last
    // with a single character.
    const LayoutCase layoutCases[] = {
        {"fittingTextUnchanged", "Cannot locate resource Cube_d.mesh", {80, 10}, true},
        {"engineMessageAtSpaces", engineMessage, {60, 20}, false},
        {"linesKeptAndWrapped", "first line\n\nthird line, longer than the area is wide", {20, 10},
         true},
        {"pathOf5000Characters", "location 'media/" + repeated("p", 5000) + "' does not exist",
         {200, 40}, false},
        {"twoByteCharacters", "Ort " + repeated("\xC3\xBC", 300) + " fehlt", {70, 10}, false},
        {"threeByteCharacters", repeated("\xE6\x97\xA5", 100), {33, 10}, false},
    };

    // The names become part of the test names, so they must be unique and made of letters, digits
    // and underscores only.
    INSTANTIATE_TEST_SUITE_P(Cases, LayOutText, testing::ValuesIn(layoutCases),
                             [](const testing::TestParamInfo<LayoutCase>& info) {
                                 return std::string(info.param.name);
                             });

    TEST(LayOutTextTooLong, KeepsStartAndEndAndSaysWhereTheWholeTextIs)
    {
        std::string text;
        for (int i = 1; i <= 300; ++i)
            text += "line " + std::to_string(i) + "\n";
        // 300 lines meet an area of 20, so the layout has to drop the middle and must still fill
        // the area exactly.
        const std::vector<std::string> lines = linesOf(layOutText(text, {80, 20}, characters));
        ASSERT_EQ(lines.size(), 20u);

        const auto note = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("standard error") != std::string::npos;
        });
        ASSERT_NE(note, lines.end()) << "no note says where the whole text is";
        // The note takes one of the 20 lines and leaves 19, so the two parts must be 9 and 10
        // lines long, in either order.
        const std::size_t head = note - lines.begin(), tail = lines.end() - note - 1;
        EXPECT_LE(std::max(head, tail) - std::min(head, tail), 1u)
            << "start and end share the room";
        for (std::size_t i = 0; i < head; ++i)
            EXPECT_EQ(lines[i], "line " + std::to_string(i + 1));
        for (std::size_t i = 0; i < tail; ++i)
            EXPECT_EQ(lines[lines.size() - 1 - i], "line " + std::to_string(300 - i));
    }

    // Every width measured costs the box's helper time in proportion to the line's length; a
    // layout whose work grew with the square of the text held a million characters for a quarter
    // of a minute.
    TEST(LayOutTextTooLong, ShowsAPartOfAHugeTextAndSaysHowMuchIsLeftOut)
    {
        const std::string head = "FileNotFoundException: resource location 'media/";
        const std::string tail = "' of group 'General' in resources.cfg does not exist";
        const std::string text = head + repeated("x", 1000000) + tail;
        long long measured = 0;
        const long long budget = 100000000;
        // Adds up the characters of all lines measured and throws past the budget, which is about
        // a hundred times the text's length. A layout with quadratic work is thus stopped early
        // instead of holding up the test.
        const TextMeasure counting = [&](const std::string& line) {
            measured += characters(line);
            if (measured > budget)
                throw std::runtime_error("the layout measured more than " + std::to_string(budget) +
                                         " characters of a text of " + std::to_string(text.size()));
            return characters(line);
        };
        const std::string laidOut = layOutText(text, {300, 80}, counting);

        std::smatch note;
        // The spaces in the pattern match no newline, so the note must stand unbroken on one line
        // of the layout.
        const std::regex noteText("\\[\\.\\.\\. ([0-9]+) characters left out here; "
                                  "standard error holds the whole text \\.\\.\\.\\]");
        ASSERT_TRUE(std::regex_search(laidOut, note, noteText))
            << "no note says that the text is cut:\n" << laidOut.substr(0, 2000);
        const std::size_t left = std::stoul(note[1]);
        // Takes the note out and joins what stands before and after it, which leaves only
        // characters of the text itself.
        const std::string shown = withoutBreaks(note.prefix().str() + note.suffix().str());
        const std::string start = withoutBreaks(head), end = withoutBreaks(tail);
        // Must hold before the middle is cut out below, as its length would otherwise wrap around
        // below zero.
        ASSERT_GT(shown.size(), start.size() + end.size());
        EXPECT_EQ(shown.substr(0, start.size()), start) << "the start is gone";
        EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << "the end is gone";
        const std::string middle =
            shown.substr(start.size(), shown.size() - start.size() - end.size());
        EXPECT_EQ(middle, std::string(middle.size(), 'x'));
        // Shown and left out must add up to the million: with 15,000 shown, the note has to say
        // 985,000. This holds only if the cut lies among the repeated characters and start and end
        // are shown in full.
        EXPECT_EQ(middle.size() + left, 1000000u) << "the note miscounts what it left out";
        EXPECT_LT(middle.size(), 20000u) << "the box shows the text nearly whole";
    }

    // --- the box on a real X server -------------------------------------------------------------

    struct ScreenCase
    {
        const char* name;
        int screenWidth, screenHeight;
        std::string text;
        // ASCII is measured glyph by glyph, other characters by a bound: only then must the box
        // span half the screen or more.
        bool measuredExactly = true;
    };

    void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

    class ShownBox : public testing::TestWithParam<ScreenCase>
    {
    };

    TEST_P(ShownBox, FitsTheScreenAndStandardErrorKeepsTheWholeText)
    {
        const ScreenCase& c = GetParam();
        // Declared before the call and therefore destroyed after it, so the server still runs when
        // the call closes its connection.
        OwnDisplay server(c.screenWidth, c.screenHeight);
        BoxCall call(server.name, c.text);

        const unsigned long box = call.waitForBox();
        // The message is built only on failure. It waits for the result before it reads the error
        // file, so the file is complete by then.
        ASSERT_NE(box, 0u) << "no box; MessageBoxA returned " << call.waitForResult() << "\n"
                           << call.standardError();
        // Has to be read while the box is open, since the window is gone once it is dismissed.
        const Geometry shown = call.geometry(box);
        const Geometry screen = call.screen();
        EXPECT_GE(shown.left, 0);
        EXPECT_GE(shown.top, 0);
        EXPECT_LE(shown.left + shown.width, screen.width);
        EXPECT_LE(shown.top + shown.height, screen.height);
        if (c.measuredExactly)
        {
            EXPECT_GE(shown.width, screen.width / 2) << "the text does not use the room it has";
        }

        ASSERT_TRUE(call.dismiss(box));
        EXPECT_EQ(call.waitForResult(), IDOK);
        // Compares the whole output, so a warning from a library or a shortened text fails the
        // test as well.
        EXPECT_EQ(call.standardError(), std::string(caption) + "\n" + c.text + "\n");
    }

    // The cases put different strains on the box: long words, characters of several bytes, and too
    // many lines. 400 lines on a screen 768 pixels high would have less than two pixels each, so
    // part of that text must be left out.
    const ScreenCase screenCases[] = {
        {"engineMessageOn1920", 1920, 1080, engineMessage + " " + engineMessage},
        {"engineMessageOn1600", 1600, 900, engineMessage + " " + engineMessage},
        {"pathOf5000CharactersOn1600", 1600, 900,
         "FileNotFoundException: resource location 'media/" + repeated("p", 5000) +
             "' of group 'General' in resources.cfg does not exist"},
        {"pathOf5000WideCharactersOn1600", 1600, 900,
         "location '" + repeated("\xE6\x97\xA5", 5000) + "'", false},
        {"pathOf5000AccentedCharactersOn1600", 1600, 900,
         "location '" + repeated("\xC3\xBC", 5000) + "'", false},
        {"fourHundredLinesOn1024", 1024, 768, repeated(engineMessage + "\n", 400)},
        // Far more than any pipe holds at once: the text reaches the helper whole.
        {"locationOfAMillionCharactersOn1920", 1920, 1080,
         "FileNotFoundException: resource location 'media/" + repeated("x", 1000000) +
             "' of group 'General' in resources.cfg does not exist"},
    };

    INSTANTIATE_TEST_SUITE_P(Cases, ShownBox, testing::ValuesIn(screenCases),
                             [](const testing::TestParamInfo<ScreenCase>& info) {
                                 return std::string(info.param.name);
                             });

    // MessageBoxA returns at once, after the text, with why no box appears.
    void expectUnshownWithReason(BoxCall& call, const std::string& text,
                                 const std::vector<std::string>& reason)
    {
        // Even a box that cannot be shown returns IDOK, so the caller goes on as if it had been
        // dismissed.
        EXPECT_EQ(call.waitForBox(), 0u);
        EXPECT_EQ(call.waitForResult(), IDOK);
        const std::string error = call.standardError();
        const std::string report = std::string(caption) + "\n" + text + "\n";
        ASSERT_EQ(error.substr(0, report.size()), report);
        // Searches only behind the caption and text, so words in the message itself cannot pass
        // for the reason.
        EXPECT_NE(error.find("could not be shown", report.size()), std::string::npos) << error;
        for (const std::string& part : reason)
            EXPECT_NE(error.find(part, report.size()), std::string::npos)
                << "does not name " << part << ":\n" << error;
    }

    const std::string missingLocation =
        "FileNotFoundException: resource location 'media/nowhere' does not exist";

    // An X server without fonts stands in for a fresh machine without xfonts-base.
    TEST(UnshowableBox, WithoutFontsSaysWhichFontAndPackage)
    {
        // The process id in the name keeps test runs at the same time out of each other's
        // directory.
        const fs::path fonts =
            fs::temp_directory_path() / ("kestrin-no-fonts-" + std::to_string(getpid()));
        fs::create_directories(fonts);
        // The first line of fonts.dir gives the number of fonts, so this is a valid font directory
        // that holds none.
        std::ofstream(fonts / "fonts.dir") << "0\n";
        {
            // The inner block ends the call and the server before the font directory they use is
            // removed.
            OwnDisplay server(1600, 900, fonts.string());
            BoxCall call(server.name, missingLocation);
            expectUnshownWithReason(call, missingLocation,
                                    {"-*-*-medium-r-normal--*-120-*-*-*-*-*-*", "xfonts-base"});
        }
        fs::remove_all(fonts);
    }

    TEST(UnshowableBox, WithoutServerSaysWhichDisplay)
    {
        // The first case names a display that no server is expected to have, and the second takes
        // the variable away altogether. The reason has to tell the two apart.
        const std::pair<std::string, std::string> cases[] = {{":4711", "\":4711\""},
                                                             {"", "DISPLAY is not set"}};
        for (const auto& [displayName, reason] : cases)
        {
            SCOPED_TRACE("DISPLAY=" + displayName);
            BoxCall call(displayName, missingLocation);
            expectUnshownWithReason(call, missingLocation, {reason});
        }
    }

    // --- the box when memory has run out --------------------------------------------------------

    // As main does, then an address-space limit a little above what the process maps, filled by
    // allocations of every size until none succeeds.
    void runOutOfMemory()
    {
        // Has to come before the limit, while memory can still be had.
        prepareMessageBox();
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        statm >> pages;
        // The first number in statm is the size of the address space in pages. With 50,000 pages
        // of 4096 bytes, 204,800,000 bytes are mapped, and the limit lies 16 MiB above that.
        const rlim_t mapped = pages * sysconf(_SC_PAGESIZE);
        const rlimit limit{mapped + (16u << 20), mapped + (16u << 20)};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(126);
        // Kept in a volatile place, so that the compiler cannot drop unused allocations.
        static void* volatile allocation = nullptr;
        // Goes from 1 MiB down to one byte, so that smaller blocks fill the gaps the larger ones
        // leave; halving 1 gives 0 and ends the loop. Nothing is freed, so the shortage lasts
        // through the box call.
        for (std::size_t size = 1u << 20; size >= 1; size /= 2)
            while ((allocation = std::malloc(size)))
            {
            }
    }

    // SDL makes its error buffer on first use; when memory has run out that allocation fails,
    // SDL reports it through the same buffer and recurses until the stack overflows.
    TEST(BoxOutOfMemory, IsShownAndDismissed)
    {
        if (KESTRIN_SANITIZED)
            GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory and cannot run under "
                            "an address-space limit";
        OwnDisplay server(1600, 900);
        const std::string text = "out of memory while building the scene";
        // Memory runs out in the child only; the test and the server keep theirs and can still
        // look for the box and dismiss it.
        BoxCall call(server.name, text, runOutOfMemory);

        const unsigned long box = call.waitForBox();
        ASSERT_NE(box, 0u) << "no box; MessageBoxA ended with " << call.waitForResult() << "\n"
                           << call.standardError();
        ASSERT_TRUE(call.dismiss(box));
        EXPECT_EQ(call.waitForResult(), IDOK);
        // The exact comparison also shows that the failed allocations added no message of their
        // own.
        EXPECT_EQ(call.standardError(), std::string(caption) + "\n" + text + "\n");
    }
}
