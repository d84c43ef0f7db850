// Exports of the monitor table: placeholders until the writers land.
#include "TFrmLinkwatchT.h"

void TFrmLinkwatchT::SBExportJSONClick() {}
void TFrmLinkwatchT::SBHtmlClick() {}
void TFrmLinkwatchT::BExcelClick() {}
