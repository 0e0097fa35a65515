// The identifiers of the game's top-level screens. They are unique at the top level of the
// state tree; the host registers the screens in its own order (see host/MainWindow.cpp), and
// a screen leaves by requesting one of these.
#pragma once

enum StateId {
    StateId_Intro = 0,         // the opening animation
    StateId_PolyDetector = 1,  // start-up pass-through on the way to the menu
    StateId_Menu = 2,          // the title menu and its pages
    StateId_HowTo = 3,         // how to play: three pages
    StateId_Story = 4,         // the ending's story pages
    StateId_Demo = 5,          // the attract demo
    StateId_InGame = 6,        // a game in play
    StateId_PseudoMovie = 7,   // the short scene before a game
    StateId_Online = 8,        // a two-player game with the other player on another machine
    StateId_Count = 9
};
