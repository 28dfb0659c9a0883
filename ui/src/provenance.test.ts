import { assertSeam, provenance } from './provenance'

describe('assertSeam', () => {
  it('lets an allowed seam pass', () => {
    expect(() => assertSeam(provenance.dashboardScenario, 'dashboardDataBundle')).not.toThrow()
    expect(() => assertSeam(provenance.sqliteDevFixture, 'localDevSqlite')).not.toThrow()
  })

  it('names the source, the refused seam and the allowed seams', () => {
    expect(() => assertSeam(provenance.devProfileState, 'dashboardDataBundle')).toThrow(
      'devProfileState cannot cross dashboardDataBundle; allowed seams: devProfilePatch',
    )
    expect(() => assertSeam(provenance.sqliteDevFixture, 'dashboardDataBundle')).toThrow(
      'sqliteDevFixture cannot cross dashboardDataBundle; allowed seams: devFixtureCommand, localDevSqlite',
    )
  })

  it('keeps the records constant', () => {
    expect(Object.isFrozen(provenance.liveLocalSqlite)).toBe(true)
    expect(Object.isFrozen(provenance.liveLocalSqlite.allowedSeams)).toBe(true)
  })
})
