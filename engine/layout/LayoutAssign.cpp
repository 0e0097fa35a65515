// The assignment language in which layouts and game code change variables. The first character
// (or two, after '?') of the text picks the operation; the rest is the operand, where "$name"
// stands for that variable's text. Numbers print with "%f", integers with "%d".
#include <limits.h>
#include <math.h>
#include <stdlib.h>

#include "engine/core/NameHash.h"
#include "engine/core/Random.h"
#include "engine/layout/Layout.h"

namespace {
double Num(const char* text) {
    return strtod(text, nullptr);
}

int Int(const char* text) {
    return atoi(text);
}

// A float quotient as an int, truncated toward zero; false when no int holds it.
bool ToIntChecked(double v, int& out) {
    if (!(v > double(INT_MIN) - 1.0 && v < double(INT_MAX) + 1.0)) return false;
    out = int(v);
    return true;
}
}  // namespace

void Layout::SetVariable(const char* name, const char* text, bool define) {
    SetVariable(NameHash(name), text, define);
}

void Layout::SetVariable(uint32_t hash, const char* text, bool define) {
    if (!text) text = "";
    // The operand is copied before the target is looked up: creating a variable moves records,
    // and an operand may name the target itself.
    const char op = text[0];
    const char op2 = op == '?' ? text[1] : 0;
    size_t skip = 1;
    if (op == '?') {
        skip = op2 ? 2 : 1;
        if ((op2 == 's' || op2 == 'x' || op2 == 'y') && text[2] &&
            (text[2] == 'x' || text[2] == 'y' || text[2] == 'd' || text[2] == 'l' || text[2] == 'r'))
            skip = 3;
    }
    const bool known = op == '!' || op == '%' || op == '*' || op == '+' || op == '-' || op == '/' || op == ':' ||
                       op == '.' || op == '<' || op == '>' || op == '=' || op == '~' || op == '?';
    const char* raw = known ? text + skip : text;
    if (raw[0] == '$')
        m_scratch.Set(VariableByHash(NameHash(raw + 1)));
    else
        m_scratch.Set(raw);
    if (op == '?' && op2 == '=') {
        // The operand names the variable whose text is copied.
        const uint32_t source = NameHash(m_scratch.CStr());
        m_scratch.Set(VariableByHash(source));
    }

    Layout_Variable* v = FindVariable(hash, true);
    if (!v) return;
    StringDyn& value = v->value;
    const char* o = m_scratch.CStr();

    switch (known ? op : 0) {
    case '!': value.Format("%d", Int(o) == 0 ? 1 : 0); break;
    case '%': {
        const int d = Int(o);
        // A zero operand would divide by zero: the value stays.
        if (d == 0) break;
        const int a = value.ToInt();
        value.Format("%d", d == -1 ? 0 : a % d);
        break;
    }
    case '*': value.Format("%f", Num(value.CStr()) * Num(o)); break;
    case '+': value.Format("%f", Num(value.CStr()) + Num(o)); break;
    case '-': value.Format("%f", Num(value.CStr()) - Num(o)); break;
    case '/': value.Format("%f", Num(value.CStr()) / Num(o)); break;
    case ':': {
        int q;
        if (ToIntChecked(trunc(Num(value.CStr()) / Num(o)), q)) value.Format("%d", q);
        break;
    }
    case '.': value.Append(m_scratch); break;
    case '<':
        if (Num(value.CStr()) > Num(o)) value.Format("%f", Num(o));
        break;
    case '>':
        if (Num(value.CStr()) < Num(o)) value.Format("%f", Num(o));
        break;
    case '=': value.Set(m_scratch); break;
    case '~': value.Format("%f", 1.0 - Num(o)); break;
    case '?': {
        const char* sub = text + 1;
        switch (op2) {
        case '=': value.Set(m_scratch); break;
        case '_': {
            const double x = Num(value.CStr());
            value.Format("%f", x + (Num(o) - x) * (7.0 * m_lastStep));
            break;
        }
        case 'a': value.Format("%f", double(m_lastStep)); break;
        case 'c': {
            const double x = Num(value.CStr());
            if (x <= 0.0)
                value.Format("%f", 0.0);
            else if (x > 1.0)
                value.Format("%f", 1.0);
            break;
        }
        case 'i': value.Format("%d", value.ToInt()); break;
        case 'l': {
            int n = Int(o);
            if (n < 0) n = 0;
            if (uint32_t(n) < value.Length()) value.SetLength(uint32_t(n));
            break;
        }
        case 'r': {
            const int d = Int(o);
            if (d == 0) break;
            value.Format("%d", int(int64_t(Random::Global().Next()) % int64_t(d)));
            break;
        }
        case 's': {
            double x = Num(value.CStr());
            const bool horizontal = sub[1] != 'y';
            const double lo = horizontal ? m_view[0] : m_view[1], hi = horizontal ? m_view[2] : m_view[3];
            if (x < lo) x = lo;
            if (x > hi) x = hi;
            value.Format("%f", x);
            break;
        }
        case 't': value.Format("%f", double(m_eased)); break;
        case 'x':
        case 'y': {
            if (!m_sender) break;
            const int axis = op2 == 'x' ? 0 : 1;
            const Layout_AnimationItem* s = m_sender;
            switch (skip == 3 ? sub[1] : 0) {
            case 'd': value.Format("%f", double(s->movement[axis])); break;
            case 'l': value.Format("%f", double(s->lastPointer[axis] - s->current.screen[axis])); break;
            case 'r': value.Format("%f", double(s->lastPointer[axis] + s->grab[axis])); break;
            default: value.Format("%f", double(s->lastPointer[axis])); break;
            }
            break;
        }
        default: value.Set(text); break;
        }
        break;
    }
    default:
        // Not an operation: the whole text, or the named variable's text for "$name".
        value.Set(m_scratch);
        break;
    }
    if (define) v->initial.Set(v->value);
}
