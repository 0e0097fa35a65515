/*
 * Shows a modal warning box and returns the answer. A handler set through MessageBox_SetHandler
 * answers in place of everything else. Without one, a run where neither the X nor the Wayland
 * display variable is set, or where SDL fails to show the box, prints the caption and text to
 * standard error and takes the default answer.
 */
#include "platform/MessageBox.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

namespace {
MessageBox_Handler s_handler = nullptr;

MessageBox_Answer ToStderr(const char* caption, const char* text, MessageBox_Buttons buttons) {
    MessageBox_Answer answer = MessageBox_DefaultAnswer(buttons);
    fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    if (buttons == MessageBox_YesNo) fprintf(stderr, "(no display: answering No)\n");
    return answer;
}

// A variable that is set but empty counts as no display.
bool HaveDisplay() {
    const char* x = getenv("DISPLAY");
    const char* w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}
}  // namespace

MessageBox_Answer MessageBox_DefaultAnswer(MessageBox_Buttons buttons) {
    return buttons == MessageBox_YesNo ? MessageBox_AnswerNo : MessageBox_AnswerOk;
}

// Returns the previous handler so that a test can put it back afterwards.
MessageBox_Handler MessageBox_SetHandler(MessageBox_Handler handler) {
    MessageBox_Handler old = s_handler;
    s_handler = handler;
    return old;
}

MessageBox_Answer MessageBox_Show(const char* caption, const char* text, MessageBox_Buttons buttons) {
    if (s_handler) return s_handler(caption, text, buttons);
    if (!HaveDisplay()) return ToStderr(caption, text, buttons);

    SDL_MessageBoxButtonData data[2];
    int count;
    if (buttons == MessageBox_YesNo) {
        // Enter picks the default (No); Escape answers No as well.
        data[0] = {0, MessageBox_AnswerYes, "Yes"};
        data[1] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                   MessageBox_AnswerNo, "No"};
        count = 2;
    } else {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                   MessageBox_AnswerOk, "OK"};
        count = 1;
    }
    SDL_MessageBoxData box = {};
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.window = nullptr;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = count;
    box.buttons = data;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return ToStderr(caption, text, buttons);
    // Closing the box without a button counts as the default answer.
    if (pressed < 0) return MessageBox_DefaultAnswer(buttons);
    // Each button's id is its MessageBox_Answer value, so the id SDL reports converts straight
    // back: pressing No yields 7.
    return static_cast<MessageBox_Answer>(pressed);
}
