/*
 * Carries one processor's type, node, IPMI status byte and result bytes as a plain value, from the
 * queries to TPOSTSTATXMLBuilder::ExportXML.
 */
#pragma once
// The self-test result of one service processor.
#include <vector>

enum ESPType { eBMC = 0, eVTC = 1, eSkarn = 2, eKVB = 3, eNoSPType = 4 };

class TPOSTSTATDataContainer {
public:
  TPOSTSTATDataContainer() {}
  ~TPOSTSTATDataContainer() {}

  void SetSPType(ESPType type) { fSPType = type; }
  void SetSPNode(unsigned char node) { fSPNode = node; }
  void SetIPMIByte2(unsigned char code) { fIPMIByte2 = code; }
  void SetData(std::vector<unsigned char> data) { fData = data; }
  ESPType GetSPType() const { return fSPType; }
  unsigned char GetSPNode() const { return fSPNode; }
  unsigned char GetIPMIByte2() const { return fIPMIByte2; }
  std::vector<unsigned char> GetData() const { return fData; }

private:
  // A record left at eNoSPType falls to the default case in ExportXML and is skipped without an
  // instance.
  ESPType fSPType = eNoSPType;
  unsigned char fSPNode = 0;
  unsigned char fIPMIByte2 = 0;
  std::vector<unsigned char> fData;
};
