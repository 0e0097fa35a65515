// A modal message box for fatal and near-fatal conditions (the only place the program shows
// diagnostic text). Without a display, or when SDL cannot show a box, the caption and text go to
// standard error and the default answer is taken, so an unattended run never blocks.
#pragma once

enum MessageBox_Buttons {
    MessageBox_Ok = 0,     // one button, OK (the default)
    MessageBox_YesNo = 1,  // Yes and No, No being the default
};

enum MessageBox_Answer {
    MessageBox_AnswerOk = 1,
    MessageBox_AnswerYes = 6,
    MessageBox_AnswerNo = 7,
};

// Shows the box with a warning icon and waits for the answer.
MessageBox_Answer MessageBox_Show(const char* caption, const char* text, MessageBox_Buttons buttons);

// The answer taken when no box can be shown: OK, or No for a Yes/No question.
MessageBox_Answer MessageBox_DefaultAnswer(MessageBox_Buttons buttons);

// Tests replace the box with their own answerer; null restores the real box. The handler receives
// the same arguments and its answer is returned by MessageBox_Show.
typedef MessageBox_Answer (*MessageBox_Handler)(const char* caption, const char* text, MessageBox_Buttons buttons);
MessageBox_Handler MessageBox_SetHandler(MessageBox_Handler handler);
