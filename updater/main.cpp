// UpDate: the updater the client starts from "在线更新".
#include "updater/updater_program.h"

int main(int argc, char** argv) { return updater::StartUpdater(argc, argv); }
