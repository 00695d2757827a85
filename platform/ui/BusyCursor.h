#pragma once
// Work the user waits for (opening, saving, exporting, assembling a video): the busy cursor
// while it lasts. The windows are repainted before the work starts, so that a dialog closed
// just before is gone from the screen rather than standing frozen over it.

class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
