// The window's idle pass reads the keyboard, mouse wheel and joysticks and hands navigation
// codes to the current screen: real SDL events pushed into SDL's queue under Xvfb.
#include "engine/core/Settings.h"
#include "engine/input/DirectInput.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/GameState.h"
#include "host/MainWindow.h"
#include "platform/RAL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
	// Records every navigation code that reaches it.
	class NavigationLog : public GameState
	{
	public:
		NavigationLog() : GameState(77) {}
		bool HandleNavigation(int* code) override
		{
			codes.push_back(*code);
			return true;
		}
		std::vector<int> codes;
	};

	void PushKey(SDL_Scancode key, bool down)
	{
		SDL_Event e{};
		e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.keysym.scancode = key;
		SDL_PushEvent(&e);
	}

	class DeviceWiring : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite()
		{
			ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
			char tmpl[] = "/tmp/korvane-wiring-XXXXXX";
			folder = mkdtemp(tmpl);
			setenv("XDG_DATA_HOME", folder.c_str(), 1);
		}
		static void TearDownTestSuite() { system(("rm -rf '" + folder + "'").c_str()); }
		void SetUp() override
		{
			GameManager::Destroy();
			RAL::ResetModule();
			Settings::Instance().ResetToDefaults();
			window = new MainWindow;
			ASSERT_TRUE(window->IsValid()) << SDL_GetError();
			log = new NavigationLog;
			GameManager::Instance()->RegisterState(log);
			window->Show();
			// Keyboard focus, as a player's click on the window would give it.
			SDL_RaiseWindow(window->Window());
			SDL_SetWindowInputFocus(window->Window());
			for (int i = 0; i < 200 && !(SDL_GetWindowFlags(window->Window()) & SDL_WINDOW_INPUT_FOCUS); i++)
			{
				window->PumpEvents();
				SDL_Delay(5);
			}
			ASSERT_TRUE(SDL_GetWindowFlags(window->Window()) & SDL_WINDOW_INPUT_FOCUS);
			Pass();
			log->codes.clear();
		}
		void TearDown() override
		{
			delete window;
			GameManager::Destroy();
		}
		void Pass()
		{
			window->PumpEvents();
			window->IdlePass();
		}
		// The codes delivered in one pass while the keys are held.
		std::vector<int> Holding(std::vector<SDL_Scancode> keys)
		{
			for (SDL_Scancode k : keys)
				PushKey(k, true);
			log->codes.clear();
			Pass();
			std::vector<int> codes = log->codes;
			for (SDL_Scancode k : keys)
				PushKey(k, false);
			Pass();
			log->codes.clear();
			return codes;
		}
		static std::string folder;
		MainWindow* window = nullptr;
		NavigationLog* log = nullptr;
	};
	std::string DeviceWiring::folder;
}

TEST_F(DeviceWiring, KeysBecomeNavigationCodes)
{
	ASSERT_NE(window->Devices(), nullptr);
	EXPECT_TRUE(window->Devices()->IsInitialised());
	EXPECT_EQ(Holding({ SDL_SCANCODE_UP }), std::vector<int>{ 4 });
	EXPECT_EQ(Holding({ SDL_SCANCODE_RETURN }), std::vector<int>{ 3 });
	EXPECT_EQ(Holding({ SDL_SCANCODE_ESCAPE }), std::vector<int>{ 2 });
	EXPECT_EQ(Holding({ SDL_SCANCODE_ESCAPE, SDL_SCANCODE_LEFT }), std::vector<int>{ 6 });
	EXPECT_EQ(Holding({ SDL_SCANCODE_PAUSE }), std::vector<int>{ 1 });
	EXPECT_TRUE(Holding({ SDL_SCANCODE_A }).empty());
}

TEST_F(DeviceWiring, HeldDownArrowNavigatesOnEveryPass)
{
	PushKey(SDL_SCANCODE_DOWN, true);
	for (int i = 0; i < 5; i++)
		Pass();
	EXPECT_EQ(log->codes, std::vector<int>(5, 5));
	PushKey(SDL_SCANCODE_DOWN, false);
	log->codes.clear();
	Pass();
	EXPECT_TRUE(log->codes.empty());
}

TEST_F(DeviceWiring, WheelTurnsNavigateOnceAndTheLastTurnCounts)
{
	SDL_Event w{};
	w.type = SDL_MOUSEWHEEL;
	w.wheel.windowID = SDL_GetWindowID(window->Window());
	w.wheel.y = 1;
	SDL_PushEvent(&w);
	Pass();
	Pass();
	EXPECT_EQ(log->codes, std::vector<int>{ 4 });
	log->codes.clear();
	SDL_PushEvent(&w);
	w.wheel.y = -2;
	SDL_PushEvent(&w);
	Pass();
	EXPECT_EQ(log->codes, std::vector<int>{ 5 });
}

TEST_F(DeviceWiring, JoystickNavigates)
{
	const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
	ASSERT_GE(index, 0) << SDL_GetError();
	SDL_Joystick* j = SDL_JoystickOpen(index);
	ASSERT_NE(j, nullptr);
	Pass();
	EXPECT_EQ(window->Devices()->DeviceCount(DirectInputDevice::Joystick), 1u);
	SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHT);
	log->codes.clear();
	Pass();
	EXPECT_EQ(log->codes, std::vector<int>{ 7 });
	SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED);
	SDL_JoystickSetVirtualButton(j, 1, SDL_PRESSED);
	log->codes.clear();
	Pass();
	EXPECT_EQ(log->codes, std::vector<int>{ 2 });  // an odd button goes back
	SDL_JoystickClose(j);
	SDL_JoystickDetachVirtual(index);
}
