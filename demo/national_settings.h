// demo/national_settings.h - the console's German month names and separators.
#ifndef TARVELO_DEMO_NATIONAL_SETTINGS_H
#define TARVELO_DEMO_NATIONAL_SETTINGS_H

// Installs them with db_setcountry; the first step of start-up.
void set_national_settings();

#endif
