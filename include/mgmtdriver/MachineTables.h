#pragma once
/*
 * Machine-type tables of the service-processor plug-ins.
 *
 * Convention: every list of machine types (and every other build-time id
 * list) that a plug-in compares the machine against lives here, once, as a
 * named constant array, commented with the plug-in that uses it and with the
 * word "synthetic". The entries are made-up four-character types of our own
 * demo and test machines: QI01 (a machine with management card and IPMI
 * controller) and QS01 (a machine with the integrated processor) are members
 * of the lists whose paths the demo machines under data/profiles/ run; other
 * lists hold further made-up types such as QX01. No real machine type of any
 * maker belongs in this file or anywhere else in the sources.
 *
 * Each plug-in adds its own lists below, in a block headed by its name.
 */

// ---- mgmtlog ---------------------------------------------------------------
// mgmtlog, synthetic: the blade machine types; on a blade only the
// management module holds the event log. Neither demo machine is one.
const char* const kMgmtLogBladeMachineTypes[] = {"QM01", "QM02"};
