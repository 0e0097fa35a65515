// StartState: the screen the program shows until the game's own screens are registered: a
// scrolling star field behind the game's name, drawn directly through the render layer.
#pragma once

#include "engine/manager/GameState.h"

class StartState : public GameState {
public:
    enum { Id = 9000 };
    // The picture is drawn in this design space, fitted into the viewport.
    enum { DesignWidth = 480, DesignHeight = 320 };

    StartState();

    void Update() override;
    void DrawUnderMain() override;
    bool HandleNavigation(int* code) override;

    float Time() const { return m_time; }

private:
    enum { MaxVertices = 6 * 512 };

    void Quad(float x0, float y0, float x1, float y1);
    void Flush(float r, float g, float b, float a);

    float m_time;
    float m_vertices[MaxVertices * 2];
    int m_count;
};
