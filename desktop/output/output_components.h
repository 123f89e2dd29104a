#pragma once

// Registers the Print, Save As and E-mail commands with every new window.
void RegisterOutputComponents();
