// Shared pieces of the game-manager tests: a clock the test drives, a state that records what
// happens to it, and a fixture that gives every test a fresh manager in a private data folder.
#pragma once

#include "tests/TempFolder.h"
#include "engine/core/PathBuilder.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/GameState.h"
#include "engine/manager/SubState.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <vector>

class FakeTime : public TimeSource {
public:
    double now = 0.0;
    std::vector<int> sleeps;

    double Seconds() override { return now; }
    void Sleep(int ms) override { sleeps.push_back(ms); }
    void AdvanceMs(double ms) { now += ms / 1000.0; }
};

// Everything that happens to recording states, in order, as "<id>:<event>".
inline std::vector<std::string>& EventLog() {
    static std::vector<std::string> log;
    return log;
}

class RecordingState : public GameState {
public:
    int enters = 0, leaves = 0, updates = 0, draws = 0, reloads = 0, resizes = 0;
    std::vector<float> steps;
    bool handlesNavigation = false;
    bool canLeave = true;
    std::vector<int> navigation;
    bool withExit = false;   // Enter gives the state an exit transition
    bool withEnter = false;  // ... an enter transition
    float exitAfter = 0.5f;  // seconds the exit transition plays before it reports finished
    float exitTime = 0.0f;
    bool changed = true;  // what NeedsDraw answers

    explicit RecordingState(int id) : GameState(id) {}
    bool NeedsDraw() override { return changed; }

    bool Enter() override {
        enters++;
        Log("enter");
        exitTime = 0.0f;
        if (withEnter) SetLayout(Slot_Enter, new Layout(nullptr, nullptr, nullptr));
        SetLayout(Slot_Main, new Layout(nullptr, nullptr, nullptr));
        if (withExit) SetLayout(Slot_Exit, new Layout(nullptr, nullptr, nullptr));
        return true;
    }
    void Leave() override {
        leaves++;
        Log("leave");
        GameState::Leave();
    }
    void Update() override {
        updates++;
        steps.push_back(m_dt);
        GameState::Update();
        // The exit transition "plays" for exitAfter seconds, then says it has finished, as a
        // transition layout does through its variable.
        Layout* exit = GetLayout(Slot_Exit);
        if (exit && TransitionDone(Slot_Exit) == 0) {
            exitTime += m_dt;
            if (exitTime >= exitAfter) exit->SetVariableInt("finished", 1);
        }
    }
    bool Draw() override {
        draws++;
        return GameState::Draw();
    }
    void ReloadLayouts() override {
        reloads++;
        GameState::ReloadLayouts();
    }
    void Resize(int w, int h, float aspect, float scale) override {
        resizes++;
        GameState::Resize(w, h, aspect, scale);
    }
    bool HandleNavigation(int* code) override {
        navigation.push_back(*code);
        Log("nav" + std::to_string(*code));
        return handlesNavigation;
    }
    bool CanLeave(int) override { return canLeave; }

    void Log(const std::string& what) { EventLog().push_back(std::to_string(Id()) + ":" + what); }
};

class RecordingPage : public SubState {
public:
    bool handlesNavigation = false;
    int firstUpdates = 0;

    RecordingPage(int id) : SubState(id, "layout_page_test.xml") {}

    bool HandleNavigation(int* code) override {
        EventLog().push_back(std::to_string(Id()) + ":nav" + std::to_string(*code));
        return handlesNavigation;
    }
    void OnFirstUpdate() override { firstUpdates++; }
};

// A layout file of the test data.
inline std::string LayoutData(const char* name) {
    return std::string(KORVANE_TEST_DATA) + "/layout/" + name;
}

// A state made of real layout files: a fading enter transition, one main layout, a fading exit.
class FileState : public GameState {
public:
    explicit FileState(int id) : GameState(id) {}
    bool Enter() override {
        return LoadLayouts(LayoutData("layout_fade_enter.xml").c_str(), LayoutData("layout_one.xml").c_str(),
                           LayoutData("layout_fade_exit.xml").c_str(), nullptr, nullptr);
    }
};

class ManagerTest : public ::testing::Test {
protected:
    FakeTime time;
    GameManager* manager = nullptr;

    static void SetUpTestSuite() {
        // Settings are read from and written to a private folder, never the real home.
        static std::string folder;
        if (folder.empty()) {
            folder = testtmp::MakeFolder("manager");
        }
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        PathBuilder::Instance().Rebuild();
    }

    void SetUp() override {
        GameManager::Destroy();
        EventLog().clear();
        manager = GameManager::Instance();
        time.now = 0.0;
        manager->SetTimeSource(&time);
        manager->ResetClocks();
    }

    void TearDown() override { GameManager::Destroy(); }

    // One idle pass: the time advances, then Update and Draw.
    void Frame(double ms) {
        time.AdvanceMs(ms);
        manager->Update();
        manager->Draw();
    }

    RecordingState* Add(int id) {
        RecordingState* s = new RecordingState(id);
        manager->RegisterState(s);
        return s;
    }
};
