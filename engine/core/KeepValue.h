#pragma once
// Scoped save-and-restore guard: remembers a variable's value when made and writes
// it back when destroyed, whatever happened to the variable in between.

template <class T>
class KeepValue {
public:
    explicit KeepValue(T* variable) : m_variable(variable), m_saved(*variable) {}
    ~KeepValue() { *m_variable = m_saved; }
    KeepValue(const KeepValue&) = delete;
    KeepValue& operator=(const KeepValue&) = delete;

    const T& Saved() const { return m_saved; }

private:
    T* m_variable;
    T m_saved;
};
