#pragma once

class QWidget;

/** Where a picker was last closed; kept for the life of the program, across openings. */
struct PickerPlace {
    int left = 0;
    int top = 0;
    bool set = false;

    /** Centres the window on the screen the first time, then puts it back where it was left. */
    void place(QWidget* form);
    /** Remembers the window's current place. */
    void remember(const QWidget* form);
};
