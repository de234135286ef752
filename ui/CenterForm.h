#pragma once

class QWidget;

/** Horizontally centred, top at one third of the free screen height; the size is kept. */
void CenterForm(QWidget* form);
