// SubState: a menu page or overlay held in its owner's sub-state level and drawn over it. Pages
// are modal by default and keep their layouts loaded when left.
#pragma once

#include "engine/manager/GameState.h"

class SubState : public GameState {
public:
    // The page's main layout file is kept by pointer: it must outlive the page (a literal).
    SubState(int id, const char* mainLayoutFile);

    // Resets the frame clocks and loads the shared enter and exit transitions around the page's
    // own layout.
    bool Enter() override;
    // Gives the main layout's resources back; the layouts stay loaded for the next visit.
    void Leave() override;
    // Calls OnFirstUpdate on the first update after Enter, then the default update.
    void Update() override;
    // Called once after each Enter, before the first update of the page's layouts.
    virtual void OnFirstUpdate() {}
    // Fills in key-binding names on the pages that show them; nothing on the others.
    virtual void ShowBindingNames() {}

    const char* MainLayoutFile() const { return m_mainLayoutFile; }
    unsigned int UpdateCount() const { return m_updates; }

protected:
    const char* m_mainLayoutFile;
    unsigned int m_updates;
};
