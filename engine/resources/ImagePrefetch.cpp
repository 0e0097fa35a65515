/*
 * Keeps one process-wide list of picture paths that a single worker thread reads and decodes in
 * order. Start fills the list and launches the worker, Take waits for one entry and moves its
 * pixels out, and Stop joins the worker and frees whatever is left. One mutex guards the list. The
 * worker drops it only while it reads and decodes a file, so callers of Take are not held up by
 * decoding they do not need.
 */
#include "engine/resources/ImagePrefetch.h"

#include "engine/core/FileData.h"
#include "engine/resources/ImageDecode.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

struct Entry {
    std::string path;
    bool done = false;
    // Set once Take has looked at the entry, so a second Take of the same path returns false
    // unless the list holds that path again further on.
    bool taken = false;
    // Stays BadArguments when the file cannot be read or its name is neither PNG nor JPEG, so Take
    // then returns false.
    int result = ImageDecode_BadArguments;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
};

struct State {
    std::mutex lock;
    std::condition_variable decoded;
    std::vector<Entry> entries;
    std::thread worker;
    // A process that ends without Stop (exit() called from a library) still waits for the
    // decoding: a thread left running would end it with std::terminate instead.
    ~State() {
        if (worker.joinable()) worker.join();
    }
};

State& TheState() {
    static State s;
    return s;
}

// The whole file through stdio: the worker stays clear of the engine's shared path tables.
bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // A failed ftell (-1), an empty file or one of 1 GiB or more is refused.
    ok = size > 0 && size < (1L << 30) && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize((size_t)size);
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

void Decode(Entry& e) {
    std::vector<unsigned char> bytes;
    if (!ReadFile(e.path, bytes) || bytes.size() > 0xFFFFFFFFu) return;
    const FileType type = FileTypeFromName(e.path.c_str());
    const unsigned int size = (unsigned int)bytes.size();
    if (type == FileType_PNG)
        e.result = DecodePNG(bytes.data(), size, e.pixels, e.width, e.height);
    else if (type == FileType_JPEG)
        e.result = DecodeJPEG(bytes.data(), size, e.pixels, e.width, e.height);
}

void Work() {
    State& s = TheState();
    std::unique_lock<std::mutex> g(s.lock);
    for (size_t i = 0; i < s.entries.size(); ++i) {
        // The list does not change while the worker runs; only this entry's fields are written.
        Entry local;
        local.path = s.entries[i].path;
        g.unlock();
        Decode(local);
        g.lock();
        Entry& e = s.entries[i];
        e.result = local.result;
        e.pixels = local.pixels;
        e.width = local.width;
        e.height = local.height;
        e.done = true;
        s.decoded.notify_all();
    }
}

}  // namespace

namespace ImagePrefetch {

void Start(const std::vector<std::string>& paths) {
    State& s = TheState();
    std::lock_guard<std::mutex> g(s.lock);
    // A second Start is ignored until Stop has joined the worker and cleared the list, which keeps
    // the list's size fixed while Work indexes it.
    if (s.worker.joinable() || !s.entries.empty() || paths.empty()) return;
    for (const std::string& p : paths) {
        Entry e;
        e.path = p;
        s.entries.push_back(e);
    }
    s.worker = std::thread(Work);
}

bool Take(const char* path, unsigned char*& pixels, int& width, int& height) {
    if (!path) return false;
    State& s = TheState();
    std::unique_lock<std::mutex> g(s.lock);
    for (Entry& e : s.entries) {
        if (e.taken || e.path != path) continue;
        // The wait releases the lock so the worker can record results; entries decode in list
        // order, so a late entry also waits for every one before it.
        s.decoded.wait(g, [&e] { return e.done; });
        e.taken = true;
        if (e.result != ImageDecode_Ok || !e.pixels) return false;
        pixels = e.pixels;
        width = e.width;
        height = e.height;
        // Cleared so Stop does not free pixels the caller now owns.
        e.pixels = nullptr;
        return true;
    }
    return false;
}

void Stop() {
    State& s = TheState();
    // Joined before taking the lock: the worker needs the lock to record each result, so holding
    // it here would keep the join waiting forever.
    if (s.worker.joinable()) s.worker.join();
    std::lock_guard<std::mutex> g(s.lock);
    for (Entry& e : s.entries) std::free(e.pixels);
    s.entries.clear();
}

}  // namespace ImagePrefetch
