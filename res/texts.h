/* The effect's three texts, in UTF-8. Read by the Windows resource script
   (which stores them as UTF-16, as every string table is) and by the native
   build's string table. Keep this file plain C preprocessor so both can
   include it. */
#ifndef ROLL_RES_TEXTS_H
#define ROLL_RES_TEXTS_H

#define ROLL_TEXT_LABEL_ID 101
#define ROLL_TEXT_NAME_ID 102
#define ROLL_TEXT_DESCRIPTION_ID 103

/* one-way, roll */
#define ROLL_TEXT_LABEL "單向-轉動"
/* roll */
#define ROLL_TEXT_NAME "轉動"
/* Va rolls out of the frame */
#define ROLL_TEXT_DESCRIPTION "Va 轉出畫格。"

#endif
