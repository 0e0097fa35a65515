// A GL table that records every call the render layer makes instead of drawing. Installing a
// GLRecorder makes it the table in use; destroying it restores the previous table. Only one
// recorder may be active at a time. Shared by the test programs that watch the render layer.
#pragma once

#include "platform/GLTable.h"

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// One recorded call. Numeric arguments are widened to double, so GL enums and floats compare
// alike. A pointer argument is kept by address only, never dereferenced or copied, so tests can
// only check which buffer was passed.
struct GLCall {
    std::string name;
    std::vector<double> args;
    const void* pointer = nullptr;

    // Gives the form the state tests compare against, e.g. name "glDrawArrays" with args {4, 0, 3}
    // gives "glDrawArrays(4, 0, 3)". Doubles use the default stream format, so 0.25 prints as
    // "0.25". The pointer is left out.
    std::string ToString() const {
        std::ostringstream s;
        s << name << "(";
        for (size_t i = 0; i < args.size(); i++) s << (i ? ", " : "") << args[i];
        s << ")";
        return s.str();
    }
};

// The constructor installs one shared static table whose entries all call Rec, and Rec appends to
// whichever recorder Active() points at. A recorder made while another lives takes over the slot.
// When either is destroyed the slot becomes null, not the earlier recorder, and calls from then on
// are dropped.
class GLRecorder {
public:
    // In the order the render layer made them. Clear() empties this list and nothing else.
    std::vector<GLCall> calls;
    // Strings answered by glGetString; an empty text is answered with null.
    std::string renderer = "Recorder", vendor = "Tests", version = "2.1 Recorder", extensions = "GL_EXT_recorded";
    // Errors handed out by glGetError, first in first out.
    std::vector<GLenum> errors;
    // Called after each recorded call, for tests that react (for example by queuing an error).
    std::function<void(const GLCall&)> hook;
    // Texture ids come from here, counting up from 1. They are not reused after glDeleteTextures,
    // and Clear() does not reset them.
    GLuint nextTexture = 1;
    // Framebuffer ids, counted from 1 in the same way as textures.
    GLuint nextFramebuffer = 1;
    // What glCheckFramebufferStatus answers (complete unless a test says otherwise).
    GLenum framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    // Program ids, counted from 1 in the same way as textures.
    GLuint nextProgram = 1;
    // What the program error position answers: -1, the text was accepted (unless a test says otherwise).
    GLint programErrorPosition = -1;
    // glReadPixels fills row r (from the bottom) with the byte readBase + r.
    int readBase = 1;

    // Active is set before the table goes in, so no call through the new table can arrive without
    // a recorder to hold it. m_previous keeps whatever table was installed before, for the
    // destructor to put back.
    GLRecorder() {
        Active() = this;
        m_previous = GLTable_Install(&Table());
    }
    ~GLRecorder() {
        GLTable_Install(m_previous);
        Active() = nullptr;
    }
    // A copy's destructor would reinstall the table and clear the shared slot a second time.
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;

    void Clear() { calls.clear(); }

    size_t Count(const std::string& name) const {
        size_t n = 0;
        for (const GLCall& c : calls) n += c.name == name;
        return n;
    }

    // Exact double comparison on the first argument, e.g. Count("glEnable", GL_BLEND). A call
    // recorded with no arguments never matches.
    size_t Count(const std::string& name, double firstArg) const {
        size_t n = 0;
        for (const GLCall& c : calls) n += c.name == name && !c.args.empty() && c.args[0] == firstArg;
        return n;
    }

    // For each `at` call, the arguments of the last `setter` call before it (empty when none was
    // recorded): the colour each quad was drawn or each clear made with, say.
    std::vector<std::vector<double>> ArgsAt(const std::string& setter, const std::string& at) const {
        // Example: glColor4f(1,0,0,1), glDrawArrays, glDrawArrays, glColor4f(0,1,0,1),
        // glDrawArrays, asked with setter "glColor4f" and at "glDrawArrays". The answer is
        // {1,0,0,1}, {1,0,0,1}, {0,1,0,1}. A call named both setter and at sees its own arguments.
        std::vector<std::vector<double>> out;
        std::vector<double> current;
        for (const GLCall& c : calls) {
            if (c.name == setter) current = c.args;
            if (c.name == at) out.push_back(current);
        }
        return out;
    }

    // Searches from the end. The returned pointer points into calls, so any later recorded call or
    // Clear() can invalidate it.
    const GLCall* Last(const std::string& name) const {
        for (size_t i = calls.size(); i-- > 0;)
            if (calls[i].name == name) return &calls[i];
        return nullptr;
    }

    std::vector<std::string> Strings() const {
        std::vector<std::string> out;
        for (const GLCall& c : calls) out.push_back(c.ToString());
        return out;
    }

    // A function-local static: one slot for the whole process. The table's lambdas capture
    // nothing, so Rec and the answering entries reach the current recorder through it.
    static GLRecorder*& Active() {
        static GLRecorder* active = nullptr;
        return active;
    }

private:
    const GLTable* m_previous = nullptr;

    // Without an active recorder the call is dropped. The hook runs after the push and gets the
    // stored element. A hook that queues an error therefore affects the very next glGetError.
    static void Rec(const char* name, std::vector<double> args, const void* pointer = nullptr) {
        GLRecorder* r = Active();
        if (!r) return;
        GLCall c;
        c.name = name;
        c.args = std::move(args);
        c.pointer = pointer;
        r->calls.push_back(c);
        if (r->hook) r->hook(r->calls.back());
    }

    // Empty becomes null. This lets a test play a driver that answers no string at all, as the
    // probe test does with extensions = "".
    static const GLubyte* Str(const std::string& s) {
        return s.empty() ? nullptr : reinterpret_cast<const GLubyte*>(s.c_str());
    }

    // Built once, on first use, and shared by every recorder. Each recorder therefore installs the
    // same table address.
    static const GLTable& Table() {
        static GLTable t = Make();
        return t;
    }

    // Starts from the null table, so any entry not set here keeps that table's behaviour. Each
    // entry set here records under the GL function's own name.
    static GLTable Make() {
        GLTable t = GLTable_Null();
        t.enable = [](GLenum c) { Rec("glEnable", {double(c)}); };
        t.disable = [](GLenum c) { Rec("glDisable", {double(c)}); };
        t.enableClientState = [](GLenum a) { Rec("glEnableClientState", {double(a)}); };
        t.disableClientState = [](GLenum a) { Rec("glDisableClientState", {double(a)}); };
        t.color4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) { Rec("glColor4f", {r, g, b, a}); };
        t.blendFunc = [](GLenum s, GLenum d) { Rec("glBlendFunc", {double(s), double(d)}); };
        t.depthMask = [](GLboolean f) { Rec("glDepthMask", {double(f)}); };
        t.shadeModel = [](GLenum m) { Rec("glShadeModel", {double(m)}); };
        t.vertexPointer = [](GLint n, GLenum ty, GLsizei st, const void* p) {
            Rec("glVertexPointer", {double(n), double(ty), double(st)}, p);
        };
        t.texCoordPointer = [](GLint n, GLenum ty, GLsizei st, const void* p) {
            Rec("glTexCoordPointer", {double(n), double(ty), double(st)}, p);
        };
        t.colorPointer = [](GLint n, GLenum ty, GLsizei st, const void* p) {
            Rec("glColorPointer", {double(n), double(ty), double(st)}, p);
        };
        t.normalPointer = [](GLenum ty, GLsizei st, const void* p) {
            Rec("glNormalPointer", {double(ty), double(st)}, p);
        };
        t.matrixMode = [](GLenum m) { Rec("glMatrixMode", {double(m)}); };
        t.loadIdentity = []() { Rec("glLoadIdentity", {}); };
        // All 16 floats are recorded in the order GL stores them: the translation sits at indices
        // 12 to 14.
        t.loadMatrixf = [](const GLfloat* m) { Rec("glLoadMatrixf", std::vector<double>(m, m + 16)); };
        t.drawArrays = [](GLenum m, GLint f, GLsizei n) { Rec("glDrawArrays", {double(m), double(f), double(n)}); };
        t.drawElements = [](GLenum m, GLsizei n, GLenum ty, const void* p) {
            Rec("glDrawElements", {double(m), double(n), double(ty)}, p);
        };
        t.viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) {
            Rec("glViewport", {double(x), double(y), double(w), double(h)});
        };
        t.clearColor = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) { Rec("glClearColor", {r, g, b, a}); };
        t.clear = [](GLbitfield m) { Rec("glClear", {double(m)}); };
        t.scissor = [](GLint x, GLint y, GLsizei w, GLsizei h) {
            Rec("glScissor", {double(x), double(y), double(w), double(h)});
        };
        t.hint = [](GLenum a, GLenum b) { Rec("glHint", {double(a), double(b)}); };
        t.texEnvi = [](GLenum a, GLenum b, GLint c) { Rec("glTexEnvi", {double(a), double(b), double(c)}); };
        t.pixelStorei = [](GLenum a, GLint b) { Rec("glPixelStorei", {double(a), double(b)}); };
        // Ids are written before the call is recorded. With no active recorder each id becomes 0.
        t.genTextures = [](GLsizei n, GLuint* ids) {
            for (GLsizei i = 0; i < n; i++) ids[i] = Active() ? Active()->nextTexture++ : 0;
            Rec("glGenTextures", {double(n)});
        };
        // The count comes first, then the ids. Deleting {1, 2} records {2, 1, 2}.
        t.deleteTextures = [](GLsizei n, const GLuint* ids) {
            std::vector<double> a{double(n)};
            for (GLsizei i = 0; i < n; i++) a.push_back(ids[i]);
            Rec("glDeleteTextures", a);
        };
        t.bindTexture = [](GLenum tg, GLuint id) { Rec("glBindTexture", {double(tg), double(id)}); };
        t.texImage2D = [](GLenum tg, GLint lv, GLint ifmt, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty,
                          const void* p) {
            Rec("glTexImage2D",
                {double(tg), double(lv), double(ifmt), double(w), double(h), double(b), double(f), double(ty)}, p);
        };
        t.texSubImage2D = [](GLenum tg, GLint lv, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty,
                             const void* p) {
            Rec("glTexSubImage2D",
                {double(tg), double(lv), double(x), double(y), double(w), double(h), double(f), double(ty)}, p);
        };
        t.texParameteri = [](GLenum tg, GLenum pn, GLint v) {
            Rec("glTexParameteri", {double(tg), double(pn), double(v)});
        };
        // Recorded even when there is no recorder to answer for. Unknown names and empty strings
        // answer null.
        t.getString = [](GLenum name) -> const GLubyte* {
            Rec("glGetString", {double(name)});
            GLRecorder* r = Active();
            if (!r) return nullptr;
            switch (name) {
            case GL_RENDERER: return Str(r->renderer);
            case GL_VENDOR: return Str(r->vendor);
            case GL_VERSION: return Str(r->version);
            case GL_EXTENSIONS: return Str(r->extensions);
            default: return nullptr;
            }
        };
        // Errors come out first in, first out. With none queued, or no recorder, it answers
        // GL_NO_ERROR.
        t.getError = []() -> GLenum {
            Rec("glGetError", {});
            GLRecorder* r = Active();
            if (!r || r->errors.empty()) return GL_NO_ERROR;
            GLenum e = r->errors.front();
            r->errors.erase(r->errors.begin());
            return e;
        };
        t.swapWindow = [](void* w) { Rec("SwapWindow", {}, w); };
        // Always answers 0, which reads as a successful call.
        t.swapInterval = [](int i) -> int {
            Rec("SwapInterval", {double(i)});
            return 0;
        };
        // Echoes the request back, as if the cursor always took the state asked for.
        t.showCursor = [](int on) -> int {
            Rec("ShowCursor", {double(on)});
            return on;
        };
        t.genFramebuffers = [](GLsizei n, GLuint* ids) {
            for (GLsizei i = 0; i < n; i++) ids[i] = Active() ? Active()->nextFramebuffer++ : 0;
            Rec("glGenFramebuffers", {double(n)});
        };
        t.deleteFramebuffers = [](GLsizei n, const GLuint* ids) {
            std::vector<double> a{double(n)};
            for (GLsizei i = 0; i < n; i++) a.push_back(ids[i]);
            Rec("glDeleteFramebuffers", a);
        };
        t.bindFramebuffer = [](GLenum tg, GLuint id) { Rec("glBindFramebuffer", {double(tg), double(id)}); };
        t.framebufferTexture2D = [](GLenum tg, GLenum at, GLenum ttg, GLuint tex, GLint lv) {
            Rec("glFramebufferTexture2D", {double(tg), double(at), double(ttg), double(tex), double(lv)});
        };
        // Without an active recorder it answers 0, which is not GL_FRAMEBUFFER_COMPLETE.
        t.checkFramebufferStatus = [](GLenum tg) -> GLenum {
            Rec("glCheckFramebufferStatus", {double(tg)});
            return Active() ? Active()->framebufferStatus : 0;
        };
        t.genPrograms = [](GLsizei n, GLuint* ids) {
            for (GLsizei i = 0; i < n; i++) ids[i] = Active() ? Active()->nextProgram++ : 0;
            Rec("glGenProgramsARB", {double(n)});
        };
        t.deletePrograms = [](GLsizei n, const GLuint* ids) {
            std::vector<double> a{double(n)};
            for (GLsizei i = 0; i < n; i++) a.push_back(ids[i]);
            Rec("glDeleteProgramsARB", a);
        };
        t.bindProgram = [](GLenum tg, GLuint id) { Rec("glBindProgramARB", {double(tg), double(id)}); };
        // Only the target is recorded as a number. The program text is kept as the pointer.
        t.programString = [](GLenum tg, const char* text) { Rec("glProgramStringARB", {double(tg)}, text); };
        // Recorded as the glGetIntegerv query it stands for. The answer comes from the recorder,
        // or 0 with none.
        t.programErrorPosition = []() -> GLint {
            Rec("glGetIntegerv", {double(GL_PROGRAM_ERROR_POSITION_ARB)});
            return Active() ? Active()->programErrorPosition : 0;
        };
        t.readPixels = [](GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty, void* p) {
            // Each pixel answers its own row from the bottom in every byte, so a reader can tell
            // which row landed where.
            GLRecorder* r = Active();
            // Always 4 bytes per pixel, whatever format and type are asked for. With w = 3, h = 2
            // and readBase 1, bytes 0 to 11 become 1 and bytes 12 to 23 become 2. With no recorder
            // every byte is 0. The buffer is filled before the call is recorded, so a hook already
            // sees the pixels.
            for (GLsizei row = 0; row < h; row++)
                memset(static_cast<unsigned char*>(p) + size_t(row) * w * 4, r ? int(r->readBase + row) : 0,
                       size_t(w) * 4);
            Rec("glReadPixels", {double(x), double(y), double(w), double(h), double(f), double(ty)}, p);
        };
        return t;
    }
};
