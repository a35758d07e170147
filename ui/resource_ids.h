#ifndef POLLVANE_UI_RESOURCE_IDS_H
#define POLLVANE_UI_RESOURCE_IDS_H

/* Read by windres as well as by the compiler: plain #define lines only. */

#define IDD_ABOUT                       100
#define IDS_SYSMENU_ABOUT               101
#define IDD_MAIN_DIALOG                 102
#define IDS_SYSMENU_CHART_PICTURE       103
#define IDD_CHART_PICTURE               104
#define IDI_APP                         128
#define IDB_SAMPLE_CHART                130

/* System-menu command ids must keep their four lowest bits clear. */
#define ID_SYSMENU_ABOUT                0x0010
#define ID_SYSMENU_CHART_PICTURE        0x0030

/* The percentage ids are not consecutive (1008 sits between the first two): look them up in a
   table rather than adding an index to IDC_PERCENT1. */
#define IDC_QUESTION                    1000
#define IDC_ANSWER1                     1001
#define IDC_ANSWER2                     1002
#define IDC_ANSWER3                     1003
#define IDC_ANSWER4                     1004
#define IDC_ANSWER5                     1005
#define IDC_LINK_STRING                 1006
#define IDC_PERCENT1                    1007
#define IDC_CREATE_LINKS                1008
#define IDC_PERCENT2                    1009
#define IDC_PERCENT3                    1010
#define IDC_PERCENT4                    1011
#define IDC_PERCENT5                    1012
#define IDC_WEBSITE_STRING              1013
#define IDC_SIZE_X                      1014
#define IDC_SIZE_Y                      1015
#define IDC_LOAD                        1016
#define IDC_SHOW_IN_BROWSER             1018
#define IDC_SAVE                        1019

/* The chart picture dialog. */
#define IDC_CHART_PICTURE               1100
#define IDC_SAVE_PICTURE                1101
#define IDC_COPY_PICTURE                1102

#endif
