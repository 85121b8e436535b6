/*
 * Builds the parameter maps that the device and its resources start from. The keys matter as much
 * as the values, because they decide which parameters a resource keeps. The device's map draws on
 * the configuration alone, while a controller's is chosen by its dialect and, for CAN, extended by
 * transceiver. Each call returns a new map, so changes to one resource's values do not reach
 * another's.
 */
#include "fw_params.h"

#include "pt_codes.h"

param_store_t device_parameters(const sFirmwareConfig& config)
{
    return {
        {paramProgVoltage, 0},
        {paramBootloaderVersion, config.bootloaderVersion},
        {paramFirmwareVersion, config.firmwareVersion},
        {paramVppRaw, 0},
        {paramBrownout, 0},
        {paramVVehicle, config.vehicleMillivolts},
        {paramTimestamp, 0},
        {56, 0},
    };
}

param_store_t resource_parameters(const sQuarnResource& resource, const sFirmwareConfig& config, uint32_t baud)
{
    switch (resource.dialect) {
    case dialectCan:
    case dialectIso15765: {
        // The base for both CAN dialects; the blocks below only add keys to it, so an ISO 15765
        // resource on a single-wire transceiver gets both sets.
        param_store_t can = {
            {paramDataRate, baud},      {paramBitSamplePoint, 80}, {paramSyncJumpWidth, 15},
            {paramPullup, 0},           {paramCanErrorMask, 0},    {paramCanWarnLimit, 96},
            {paramAutoBusRestart, 1},   {paramBusfaultMsgDiscard, 0},
        };
        if (resource.transceiver == xcvrSwCan) {
            can[paramSwCanHsDataRate] = 83333;
            can[paramSwCanSpeedchangeEnable] = 0;
            can[paramSwCanHighSpeed] = 0;
        }
        if (resource.dialect == dialectIso15765) {
            for (uint32_t param : {paramIsoBs, paramIsoStmin, paramIsoWftMax, paramIsoPadValue, paramNBrMin,
                                   paramNCsMin, paramMixedAllFrames})
                can[param] = 0;
            can[paramBsTx] = 0xFFFF;
            can[paramStminTx] = 0xFFFF;
            for (uint32_t param : {paramNAsMax, paramNArMax, paramNBsMax, paramNCrMax})
                can[param] = 1000;
        }
        return can;
    }
    case dialectLin:
        // The version numbers are those of the LIN board, not the device's own as in
        // device_parameters().
        return {{paramDataRate, baud},
                {paramPullup, 1000},
                {paramBootloaderVersion, config.linBootloaderVersion},
                {paramFirmwareVersion, config.linFirmwareVersion}};
    // The baud argument plays no part here; the sample rate starts at 1000 whatever is passed.
    case dialectAnalog:
        return {{paramActiveChannels, 1},   {paramSampleRate, 1000},       {paramSamplesPerReading, 1},
                {paramReadingsPerMsg, 1},   {paramAveragingMethod, 0},     {paramSampleResolution, 12},
                {paramInputRangeLow, 0},    {paramInputRangeHigh, 30000},  {paramInputRangeSelect, 0},
                {paramAdcIntWindow, 0}};
    default:
        return {{paramDataRate, baud}};
    }
}
