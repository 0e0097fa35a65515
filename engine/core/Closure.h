/*
 * Binds an object pointer and one of its member functions into a callable value, for void methods
 * of one, two or three arguments and for one-argument methods with a result. Each arity has an
 * abstract dispatcher with Invoke and Clone, a templated subclass that stores the object and
 * member pointer and calls through them, and a closure class whose binding constructor creates
 * that subclass. ClosureBase holds the dispatcher pointer for every closure class, deletes it on
 * destruction and gives each copy its own clone, so a copy and its original can be reset or
 * destroyed independently. The call operators forward straight to the dispatcher without testing
 * it.
 */
#pragma once
// Bound member-operation callbacks.
//
// A closure owns one dispatcher (null when empty); copying a closure clones the
// dispatcher, so every closure owns its own. A closure neither owns nor counts its
// target object: the object must outlive every closure bound to it. Calling an
// empty closure is not allowed; callers test IsSet first.

// ---- one argument, no result ----
template <class A>
class ClosureDispatcher_1 {
public:
    virtual ~ClosureDispatcher_1() = default;
    virtual void Invoke(A a) = 0;
    // Returns a new heap copy of the concrete dispatcher; the caller owns it, and ClosureBase
    // deletes it.
    virtual ClosureDispatcher_1* Clone() const = 0;
};

template <class O, class A>
class ClosureDispMethod_1 : public ClosureDispatcher_1<A> {
public:
    typedef void (O::*Method)(A);
    ClosureDispMethod_1(O* object, Method method) : m_object(object), m_method(method) {}
    // Calls the stored member function on the stored object through pointer-to-member syntax, so
    // the object must still be alive at this point.
    void Invoke(A a) override { (m_object->*m_method)(static_cast<A>(a)); }
    // The implicit copy duplicates only the two pointers, so the clone calls the same method on
    // the same object.
    ClosureDispatcher_1<A>* Clone() const override { return new ClosureDispMethod_1(*this); }

private:
    O* m_object;
    Method m_method;
};

// ---- one argument, with result ----
template <class A, class R>
class ClosureDispatcher_1R {
public:
    virtual ~ClosureDispatcher_1R() = default;
    virtual R Invoke(A a) = 0;
    virtual ClosureDispatcher_1R* Clone() const = 0;
};

template <class O, class A, class R>
class ClosureDispMethod_1R : public ClosureDispatcher_1R<A, R> {
public:
    typedef R (O::*Method)(A);
    ClosureDispMethod_1R(O* object, Method method) : m_object(object), m_method(method) {}
    // Returns whatever the bound method returns.
    R Invoke(A a) override { return (m_object->*m_method)(static_cast<A>(a)); }
    ClosureDispatcher_1R<A, R>* Clone() const override { return new ClosureDispMethod_1R(*this); }

private:
    O* m_object;
    Method m_method;
};

// ---- two arguments ----
template <class A, class B>
class ClosureDispatcher_2 {
public:
    virtual ~ClosureDispatcher_2() = default;
    virtual void Invoke(A a, B b) = 0;
    virtual ClosureDispatcher_2* Clone() const = 0;
};

template <class O, class A, class B>
class ClosureDispMethod_2 : public ClosureDispatcher_2<A, B> {
public:
    typedef void (O::*Method)(A, B);
    ClosureDispMethod_2(O* object, Method method) : m_object(object), m_method(method) {}
    void Invoke(A a, B b) override { (m_object->*m_method)(static_cast<A>(a), static_cast<B>(b)); }
    ClosureDispatcher_2<A, B>* Clone() const override { return new ClosureDispMethod_2(*this); }

private:
    O* m_object;
    Method m_method;
};

// ---- three arguments ----
template <class A, class B, class C>
class ClosureDispatcher_3 {
public:
    virtual ~ClosureDispatcher_3() = default;
    virtual void Invoke(A a, B b, C c) = 0;
    virtual ClosureDispatcher_3* Clone() const = 0;
};

template <class O, class A, class B, class C>
class ClosureDispMethod_3 : public ClosureDispatcher_3<A, B, C> {
public:
    typedef void (O::*Method)(A, B, C);
    ClosureDispMethod_3(O* object, Method method) : m_object(object), m_method(method) {}
    void Invoke(A a, B b, C c) override {
        (m_object->*m_method)(static_cast<A>(a), static_cast<B>(b), static_cast<C>(c));
    }
    ClosureDispatcher_3<A, B, C>* Clone() const override { return new ClosureDispMethod_3(*this); }

private:
    O* m_object;
    Method m_method;
};

// The closures share their ownership logic; D is the abstract dispatcher type.
template <class D>
class ClosureBase {
public:
    ClosureBase() = default;
    // An empty source gives an empty closure; otherwise the dispatcher is cloned. Because this
    // copy constructor is declared, no move constructor is generated, so moving a closure clones
    // its dispatcher too.
    ClosureBase(const ClosureBase& other) : m_dispatcher(other.m_dispatcher ? other.m_dispatcher->Clone() : nullptr) {}
    ClosureBase& operator=(const ClosureBase& other) {
        if (this != &other) {
            // Cloning before deleting means that if the allocation throws, this closure keeps its
            // old binding.
            D* copy = other.m_dispatcher ? other.m_dispatcher->Clone() : nullptr;
            delete m_dispatcher;
            m_dispatcher = copy;
        }
        return *this;
    }
    // Deleting through the abstract type relies on the dispatchers' virtual destructors.
    ~ClosureBase() { delete m_dispatcher; }

    bool IsSet() const { return m_dispatcher != nullptr; }
    // Unbinds: the closure is empty afterwards.
    void Reset() {
        delete m_dispatcher;
        m_dispatcher = nullptr;
    }

protected:
    // Adopts a dispatcher made with new; the destructor, Reset and assignment delete it.
    explicit ClosureBase(D* dispatcher) : m_dispatcher(dispatcher) {}
    D* m_dispatcher = nullptr;
};

template <class A>
class Closure_1 : public ClosureBase<ClosureDispatcher_1<A>> {
public:
    Closure_1() = default;
    // O is deduced from both the object pointer and the member pointer, and the two must agree. A
    // method declared in a base class has that base as its class, so the object must then be
    // passed as a pointer to the base.
    template <class O>
    Closure_1(O* object, void (O::*method)(A))
        : ClosureBase<ClosureDispatcher_1<A>>(new ClosureDispMethod_1<O, A>(object, method)) {}
    void operator()(A a) const { this->m_dispatcher->Invoke(static_cast<A>(a)); }
};

template <class A, class R>
class Closure_1R : public ClosureBase<ClosureDispatcher_1R<A, R>> {
public:
    Closure_1R() = default;
    template <class O>
    Closure_1R(O* object, R (O::*method)(A))
        : ClosureBase<ClosureDispatcher_1R<A, R>>(new ClosureDispMethod_1R<O, A, R>(object, method)) {}
    R operator()(A a) const { return this->m_dispatcher->Invoke(static_cast<A>(a)); }
};

template <class A, class B>
class Closure_2 : public ClosureBase<ClosureDispatcher_2<A, B>> {
public:
    Closure_2() = default;
    template <class O>
    Closure_2(O* object, void (O::*method)(A, B))
        : ClosureBase<ClosureDispatcher_2<A, B>>(new ClosureDispMethod_2<O, A, B>(object, method)) {}
    void operator()(A a, B b) const { this->m_dispatcher->Invoke(static_cast<A>(a), static_cast<B>(b)); }
};

template <class A, class B, class C>
class Closure_3 : public ClosureBase<ClosureDispatcher_3<A, B, C>> {
public:
    Closure_3() = default;
    template <class O>
    Closure_3(O* object, void (O::*method)(A, B, C))
        : ClosureBase<ClosureDispatcher_3<A, B, C>>(new ClosureDispMethod_3<O, A, B, C>(object, method)) {}
    void operator()(A a, B b, C c) const {
        this->m_dispatcher->Invoke(static_cast<A>(a), static_cast<B>(b), static_cast<C>(c));
    }
};
