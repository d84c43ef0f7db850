// Process and disconnect commands: placeholders until the process layer lands.
#include "TFrmLinkwatchT.h"

void TFrmLinkwatchT::K1Click() {}
void TFrmLinkwatchT::erminateTree1Click() {}
void TFrmLinkwatchT::O1Click() {}
void TFrmLinkwatchT::C1Click() {}
void TFrmLinkwatchT::D1Click() {}
void TFrmLinkwatchT::D3Click() {}
