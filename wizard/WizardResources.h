#pragma once
// Resource ids of the wizard frame, its pages and its dialogs (setup's own resources). Plain
// defines, so the resource scripts include this file too.
#define IDD_TOP_DIALOG 132
#define IDD_WELCOME_PAGE 134
#define IDD_DIALOG_FONT 233
#define IDD_FATAL_ERROR 235
#define IDD_REBOOT 244
#define IDD_SPEC_FILE_HELP 261
#define IDI_SETUP 128
#define IDI_REBOOT 245
#define IDR_WIZARD_ACCELERATORS 234
#define ID_ACCEL_FEATURE_DEBUG 32786
#define ID_ACCEL_DETAILS 32785

#define IDC_SEPARATOR 1066
#define IDC_BACK 1000
#define IDC_WELCOME_PROGRESS 1045
#define IDC_FATAL_DETAILS_BUTTON 1068
#define IDC_FATAL_ICON 1069
#define IDC_FATAL_DETAILS 1070
#define IDC_REBOOT_RESTART 3
#define IDC_SHUT_DOWN 1083
#define IDC_REBOOT_TEXT 1110
#define IDC_SPEC_HELP_CHECK 1108
#define IDC_SPEC_HELP_TEXT 1109

#define IDS_REBOOT_PROMPT 20
#define IDS_CONFIRM_CANCEL 124
#define IDS_WELCOME_WAIT 127
#define IDS_RESET_PATH 128
#define IDS_BACK 136
#define IDS_NEXT 137
#define IDS_CANCEL 138
#define IDS_BYTES 142
#define IDS_KB 143
#define IDS_MB 144
#define IDS_GB 145
#define IDS_DLL_NOT_FOUND 5007
#define IDS_PROC_NOT_FOUND 5008
#define IDS_UNHANDLED_MSI_ERROR 5011
#define IDS_UNHANDLED_WINDOWS_ERROR 5012
