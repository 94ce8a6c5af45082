// Times a key to its glyph on the screen, as a person sees it: a key press sent
// to the X server with XTest, then the screen's pixels in a small rectangle read
// with XGetImage (through shared memory, so a read costs a fraction of a
// millisecond) until they differ from what they were before the key.
//
// One process serves a whole benchmark, so a key's time is that of its event
// and not of starting a program. It reads commands on standard input, one a line:
//   probe <x> <y> <w> <h> <key> <timeout ms>
// (a rectangle of the screen, a key as X names it: "m", "Return") and answers
// "<microseconds>" or "timeout"; and
//   key <key>
// which presses and releases a key and answers "ok".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Between two reads of the rectangle: short against a frame (16 ms), long
// enough that the reads leave the X server time to draw.
auto poll_gap = std::chrono::microseconds(250);

class ScreenRect {
public:
    ScreenRect(Display* display, int w, int h) : display_(display) {
        const int screen = DefaultScreen(display);
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, nullptr, &shm_, w, h);
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(display, &shm_);
        XSync(display, False);
        // Gone once both sides let go.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    ~ScreenRect() {
        XShmDetach(display_, &shm_);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
    }
    ScreenRect(const ScreenRect&) = delete;
    ScreenRect& operator=(const ScreenRect&) = delete;

    std::string read(int x, int y) {
        XShmGetImage(display_, DefaultRootWindow(display_), image_, x, y, AllPlanes);
        return {image_->data, static_cast<size_t>(image_->bytes_per_line) * image_->height};
    }

private:
    Display* display_;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
};

bool press(Display* display, const std::string& name, bool down) {
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) return false;
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XFlush(display);
    return true;
}

}  // namespace

int main() {
    if (const char* gap = std::getenv("GLYPH_PROBE_GAP_US")) poll_gap = std::chrono::microseconds(std::atoi(gap));
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "glyph_probe: cannot open the display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor) || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "glyph_probe: the display lacks XTest or MIT-SHM\n");
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, key;
        in >> command;
        if (command == "key") {
            in >> key;
            const bool ok = press(display, key, true) && press(display, key, false);
            XSync(display, False);
            std::cout << (ok ? "ok" : "no such key") << std::endl;
            continue;
        }
        int x = 0, y = 0, w = 0, h = 0, timeout_ms = 0;
        if (command != "probe" || !(in >> x >> y >> w >> h >> key >> timeout_ms) || w <= 0 || h <= 0) {
            std::cout << "bad command" << std::endl;
            continue;
        }
        ScreenRect rect(display, w, h);
        const std::string before = rect.read(x, y);
        const auto start = Clock::now();
        if (!press(display, key, true)) {
            std::cout << "no such key" << std::endl;
            continue;
        }
        const auto end = start + std::chrono::milliseconds(timeout_ms);
        long long micros = -1;
        bool released = false;
        while (Clock::now() < end) {
            const bool changed = rect.read(x, y) != before;
            const auto at = Clock::now();
            if (changed) {
                micros = std::chrono::duration_cast<std::chrono::microseconds>(at - start).count();
                break;
            }
            // A key held down for a few milliseconds, as a typist's is.
            if (!released && at - start > std::chrono::milliseconds(8)) released = press(display, key, false);
            std::this_thread::sleep_for(poll_gap);
        }
        if (!released) press(display, key, false);
        XSync(display, False);
        if (micros < 0)
            std::cout << "timeout" << std::endl;
        else
            std::cout << micros << std::endl;
    }
    XCloseDisplay(display);
}
